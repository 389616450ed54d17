/*
 * Resolves a redirect's Location against the URL asked for and decides whether, and with which
 * method, the redirect is followed. ResolveLocation splits the base into scheme, authority, path
 * and query and merges the reference by hand, with RemoveDotSegments tidying each path it builds.
 * MethodAfterRedirect and MayFollow are pure decisions on status, method and origins, and share no
 * state.
 */
#include "http/redirects.h"

#include <string_view>

#include "platform/text_find.h"
#include "platform/winhttp.h"

namespace qp::http {
namespace {

constexpr int kGet = 0, kPost = 1, kHead = 2;

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// "scheme:" at the start, before any '/', '?' or '#'.
bool HasScheme(std::string_view reference) {
  // A '/', '?' or '#' before the first colon fails the character loop below, since none is a
  // scheme character, so "a/b:c" has no scheme.
  const std::size_t colon = reference.find(':');
  if (colon == 0 || colon == std::string_view::npos)
    return false;
  const char first = reference[0];
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')))
    return false;
  for (char c : reference.substr(0, colon)) {
    if (!IsSchemeChar(c))
      return false;
  }
  return true;
}

// RFC 3986 5.2.4: "." and ".." segments taken out of an absolute path.
Text RemoveDotSegments(std::string_view path) {
  std::vector<std::string_view> kept;
  std::size_t start = 1;  // past the leading '/'
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos)
      end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    // A final "." or ".." keeps a trailing slash: "/a/b/.." gives "/a/"; a final empty segment, as
    // in "/a/", is kept the same way.
    const bool last = end == path.size();
    if (segment == "..") {
      if (!kept.empty())
        kept.pop_back();
      if (last)
        kept.push_back("");
    } else if (segment == ".") {
      if (last)
        kept.push_back("");
    } else {
      kept.push_back(segment);
    }
    start = end + 1;
  }
  Text out;
  for (std::string_view segment : kept)
    out += "/" + Text(segment);
  return out.empty() ? "/" : out;
}

}  // namespace

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int MethodAfterRedirect(int status, int method) {
  if (status == 303)
    return method == kHead ? kHead : kGet;
  if ((status == 301 || status == 302) && method == kPost)
    return kGet;
  return method;
}

Text ResolveLocation(const Text& base, const Text& location) {
  std::string_view reference = location;
  while (!reference.empty() && (reference.front() == ' ' || reference.front() == '\t'))
    reference.remove_prefix(1);
  while (!reference.empty() && (reference.back() == ' ' || reference.back() == '\t'))
    reference.remove_suffix(1);
  // The fragment is cut before the emptiness test, so a Location that is only "#x" or blanks gives
  // "".
  reference = reference.substr(0, reference.find('#'));
  if (reference.empty())
    return "";
  if (HasScheme(reference))
    return Text(reference);

  // The base's parts: "scheme:", "//authority", path, "?query".
  std::string_view rest = std::string_view(base).substr(0, base.find('#'));
  const std::size_t colon = rest.find("://");
  if (colon == std::string_view::npos)
    return "";
  const std::string_view scheme = rest.substr(0, colon + 1);
  rest.remove_prefix(colon + 1);
  // The search starts at 2 to step over the "//" that opens the authority; with no '/' or '?'
  // after it, the whole rest is the authority and the base path is empty.
  const std::size_t authorityEnd = rest.find_first_of("/?", 2);
  const std::string_view authority = rest.substr(0, authorityEnd);
  rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  const std::string_view basePath = rest.substr(0, rest.find('?'));

  if (reference.starts_with("//"))
    return Text(scheme) + Text(reference);
  const Text origin = Text(scheme) + Text(authority);
  const std::size_t queryAt = reference.find('?');
  const std::string_view path = reference.substr(0, queryAt);
  const Text query = queryAt == std::string_view::npos ? "" : Text(reference.substr(queryAt));
  if (path.empty())
    return origin + (basePath.empty() ? "/" : Text(basePath)) + query;
  if (path.front() == '/')
    return origin + RemoveDotSegments(path) + query;
  const std::size_t lastSlash = basePath.rfind('/');
  const Text directory =
      lastSlash == std::string_view::npos ? "/" : Text(basePath.substr(0, lastSlash + 1));
  return origin + RemoveDotSegments(directory + Text(path)) + query;
}

bool MayFollow(const RedirectRequest& request, const Origin& home, const Origin& from,
               const Origin& to, bool resendsBody) {
  // The checks run in order: a non-HTTP target, a step from HTTPS down to HTTP, or a body that
  // must be resent but can't be is refused even when `to` is the home origin.
  if (to.scheme != winhttp::kSchemeHttp && to.scheme != winhttp::kSchemeHttps)
    return false;
  if (from.scheme == winhttp::kSchemeHttps && to.scheme == winhttp::kSchemeHttp)
    return false;
  if (resendsBody && !request.bodyRepeatable)
    return false;
  // Compared with `home`, not `from`: after a hop to another origin, a redirect back to the home
  // origin is followed again with secrets and body.
  if (to == home)
    return true;
  return !request.carriesSecrets && !request.carriesBody && !resendsBody;
}

}  // namespace qp::http
