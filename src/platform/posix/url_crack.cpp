/*
 * Splits an http or https URL into scheme, user, password, host, port, path and extra info, in the
 * form of WinHTTP's UrlComponents. It returns 0 or an error code. Every string part is a view into
 * `url` itself, so the pointers reported are only valid while the caller's storage lives.
 */
#include "platform/posix/url_crack.h"

namespace qp::winhttp {
namespace {

char16_t Lower(char16_t c) {
  // Only ASCII letters are folded, so the scheme comparison is ASCII case-insensitive.
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i]))
      return false;
  }
  return true;
}

// A part the caller asked for (length set) comes back as a pointer and a
// length; one it did not ask for stays as it was.
void Report(std::u16string_view part, const char16_t*& pointer, std::uint32_t& length) {
  // A zero length means the caller did not ask for this part, and its pointer is left untouched.
  if (length == 0)
    return;
  pointer = part.data();
  length = static_cast<std::uint32_t>(part.size());
}

}  // namespace

std::uint32_t CrackUrl(std::u16string_view url, UrlComponents& c) {
  // Control characters would end up in the request line; WinHTTP's own
  // cracking refuses them as well.
  for (char16_t unit : url) {
    // Tab, CR, LF and DEL are refused along with the other control units.
    if (unit < 0x20 || unit == 0x7F)
      return kErrorInvalidUrl;
  }

  const std::size_t schemeEnd = url.find(u"://");
  // schemeEnd of 0 means an empty scheme, as in "://host".
  if (schemeEnd == std::u16string_view::npos || schemeEnd == 0)
    return kErrorUnrecognizedScheme;
  const std::u16string_view scheme = url.substr(0, schemeEnd);
  int schemeNumber;
  std::uint16_t defaultPort;
  if (EqualsIgnoreCase(scheme, u"http")) {
    schemeNumber = kSchemeHttp;
    defaultPort = kDefaultHttpPort;
  } else if (EqualsIgnoreCase(scheme, u"https")) {
    schemeNumber = kSchemeHttps;
    defaultPort = kDefaultHttpsPort;
  } else {
    return kErrorUnrecognizedScheme;
  }

  const std::size_t authorityStart = schemeEnd + 3;
  std::size_t authorityEnd = url.find_first_of(u"/?#", authorityStart);
  if (authorityEnd == std::u16string_view::npos)
    authorityEnd = url.size();
  std::u16string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);

  std::u16string_view user, password;
  // Splitting at the last '@' lets user info hold '@'. For "a@b:c@host", the user is "a@b", the
  // password is "c" and the host is "host".
  if (std::size_t at = authority.rfind(u'@'); at != std::u16string_view::npos) {
    std::u16string_view userInfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    const std::size_t colon = userInfo.find(u':');
    user = userInfo.substr(0, colon);
    if (colon != std::u16string_view::npos)
      password = userInfo.substr(colon + 1);
  }

  std::u16string_view host = authority, portText;
  // For "[::1]:8080", the host is "::1" without brackets and the port text is "8080". Anything
  // after ']' other than ':' is refused.
  if (!authority.empty() && authority.front() == u'[') {
    const std::size_t close = authority.find(u']');
    if (close == std::u16string_view::npos)
      return kErrorInvalidUrl;
    host = authority.substr(1, close - 1);
    std::u16string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != u':')
        return kErrorInvalidUrl;
      portText = rest.substr(1);
    }
  } else if (std::size_t colon = authority.find(u':'); colon != std::u16string_view::npos) {
    host = authority.substr(0, colon);
    portText = authority.substr(colon + 1);
  }
  if (host.empty() || host.find_first_of(u" \\") != std::u16string_view::npos)
    return kErrorInvalidUrl;

  // An empty port text, as in "host:", keeps the scheme's default port.
  std::uint32_t port = defaultPort;
  if (!portText.empty()) {
    port = 0;
    for (char16_t unit : portText) {
      // Testing before multiplying keeps port at most 655359, so it never overflows. "65536"
      // passes the loop and is refused below, and "0" is refused as well.
      if (unit < u'0' || unit > u'9' || port > 65535)
        return kErrorInvalidUrl;
      port = port * 10 + (unit - u'0');
    }
    if (port == 0 || port > 65535)
      return kErrorInvalidUrl;
  }

  const std::size_t extraStart = url.find_first_of(u"?#", authorityEnd);
  const std::u16string_view path =
      url.substr(authorityEnd, (extraStart == std::u16string_view::npos ? url.size() : extraStart) -
                                   authorityEnd);
  const std::u16string_view extra =
      extraStart == std::u16string_view::npos ? url.substr(url.size()) : url.substr(extraStart);

  // The scheme number and port are always written, while string parts are written only when
  // requested.
  c.nScheme = schemeNumber;
  c.port = static_cast<std::uint16_t>(port);
  Report(scheme, c.scheme, c.schemeLength);
  Report(host, c.hostName, c.hostNameLength);
  Report(user, c.userName, c.userNameLength);
  Report(password, c.password, c.passwordLength);
  Report(path, c.urlPath, c.urlPathLength);
  Report(extra, c.extraInfo, c.extraInfoLength);
  return 0;
}

}  // namespace qp::winhttp
