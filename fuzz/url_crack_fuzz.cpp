// WinHttpCrackUrl's stand-in: every part it reports must lie inside the URL,
// in the URL's own order, and together with the separators the parts must
// make up the URL. The transport connects to what the host part says, so a
// part that reaches past the URL or skips a character is a wrong server.

#include "fuzz/fuzz_support.h"
#include "platform/codepage.h"
#include "platform/posix/url_crack.h"

namespace {

using qp::winhttp::UrlComponents;

struct Part {
  const char16_t* pointer;
  std::uint32_t length;
};

// Inside the URL, and starting no earlier than `*cursor`, which moves past it.
bool InOrder(std::u16string_view url, Part part, const char16_t** cursor) {
  if (!part.pointer)
    return false;
  const char16_t* end = url.data() + url.size();
  if (part.pointer < *cursor || part.pointer > end || part.length > end - part.pointer)
    return false;
  *cursor = part.pointer + part.length;
  return true;
}

std::string Narrow(std::u16string_view units) {
  return qp::codepage::FromUtf16(units, qp::codepage::kUtf8);
}

}  // namespace

// Input: the URL in UTF-8.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::u16string url = qp::codepage::ToUtf16(input, qp::codepage::kUtf8);

  UrlComponents c;
  // A non-zero length asks for the part, as with WinHTTP.
  c.schemeLength = c.hostNameLength = c.userNameLength = c.passwordLength = c.urlPathLength =
      c.extraInfoLength = 1;
  if (qp::winhttp::CrackUrl(url, c) != 0)
    return 0;

  const std::u16string_view whole(url);
  const char16_t* cursor = whole.data();
  QP_FUZZ_CHECK(InOrder(whole, {c.scheme, c.schemeLength}, &cursor), input);
  QP_FUZZ_CHECK(c.scheme == whole.data(), input);
  const std::u16string_view scheme(c.scheme, c.schemeLength);
  QP_FUZZ_CHECK((c.nScheme == qp::winhttp::kSchemeHttp && Narrow(scheme).size() == 4) ||
                    (c.nScheme == qp::winhttp::kSchemeHttps && Narrow(scheme).size() == 5),
                input);
  if (c.userNameLength)
    QP_FUZZ_CHECK(InOrder(whole, {c.userName, c.userNameLength}, &cursor), input);
  if (c.passwordLength)
    QP_FUZZ_CHECK(InOrder(whole, {c.password, c.passwordLength}, &cursor), input);
  QP_FUZZ_CHECK(c.hostNameLength > 0 && InOrder(whole, {c.hostName, c.hostNameLength}, &cursor),
                input);
  const std::u16string_view host(c.hostName, c.hostNameLength);
  QP_FUZZ_CHECK(host.find_first_of(u"/?#@ \\") == std::u16string_view::npos, input);
  QP_FUZZ_CHECK(c.port != 0, input);
  QP_FUZZ_CHECK(InOrder(whole, {c.urlPath, c.urlPathLength}, &cursor), input);
  const std::u16string_view path(c.urlPath, c.urlPathLength);
  QP_FUZZ_CHECK(path.empty() || path[0] == u'/', input);
  QP_FUZZ_CHECK(path.find_first_of(u"?#") == std::u16string_view::npos, input);
  QP_FUZZ_CHECK(c.extraInfo == c.urlPath + c.urlPathLength, input);
  QP_FUZZ_CHECK(InOrder(whole, {c.extraInfo, c.extraInfoLength}, &cursor), input);
  QP_FUZZ_CHECK(cursor == whole.data() + whole.size(), input);
  const std::u16string_view extra(c.extraInfo, c.extraInfoLength);
  QP_FUZZ_CHECK(extra.empty() || extra[0] == u'?' || extra[0] == u'#', input);

  // Between the host and the path there is at most a port, the one
  // reported: nothing of the URL is dropped on the way.
  std::u16string_view between(
      c.hostName + c.hostNameLength,
      static_cast<std::size_t>(c.urlPath - (c.hostName + c.hostNameLength)));
  if (between.starts_with(u"]"))
    between.remove_prefix(1);
  if (!between.empty()) {
    QP_FUZZ_CHECK(between[0] == u':', input);
    // An empty port is the scheme's own.
    unsigned port = between.size() > 1 ? 0 : c.nScheme == qp::winhttp::kSchemeHttps ? 443 : 80;
    for (char16_t unit : between.substr(1)) {
      QP_FUZZ_CHECK(unit >= u'0' && unit <= u'9' && port <= 65535, input);
      port = port * 10 + (unit - u'0');
    }
    QP_FUZZ_CHECK(port == c.port, input);
  }
  return 0;
}
