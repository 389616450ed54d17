/*
 * Checks WinHttpCrackUrl from SystemApi() against a table of HTTP and HTTPS URLs, comparing the
 * scheme, host, port, path and extra info it reports, each turned into UTF-8 by Part. Two further
 * tests check that only the given length is read and that each kind of failure sets its own last
 * error. Cases that Wine cracks differently are skipped when the tests run under Wine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/winhttp.h"
#include "scratch_files.h"

namespace qp::winhttp {
namespace {

// Returns "(none)" for a null pointer, so a part that was not reported is told apart from an empty
// one (""). Otherwise exactly length UTF-16 units are converted, so the span need not end in a
// null.
std::string Part(const char16_t* pointer, std::uint32_t length) {
  if (!pointer)
    return "(none)";
  return codepage::FromUtf16(std::u16string_view(pointer, length), codepage::kUtf8);
}

TEST(WinHttpCrackUrlTest, SplitsHttpAndHttpsUrls) {
  // When ok is false the call must refuse the URL and the other fields go unused. The table
  // expects scheme 1 for http and 2 for https, and ports 80 and 443 when the URL names none.
  static const struct {
    const char* url;
    bool ok;
    int scheme;
    const char* host;
    int port;
    const char* path;
    const char* extra;
  } cases[] = {
      {"http://example.com", true, 1, "example.com", 80, "", ""},
      {"https://example.com/", true, 2, "example.com", 443, "/", ""},
      {"HTTPS://Example.com:8443/a/b?x=1#f", true, 2, "Example.com", 8443, "/a/b", "?x=1#f"},
      {"http://h?q=1", true, 1, "h", 80, "", "?q=1"},
      {"http://h#frag", true, 1, "h", 80, "", "#frag"},
      {"http://user:pw@h:81/p", true, 1, "h", 81, "/p", ""},
      {"http://[::1]:8080/v6", true, 1, "::1", 8080, "/v6", ""},
      // The scheme decides security, not the port.
      {"http://h:443/", true, 1, "h", 443, "/", ""},
      {"https://h:80/", true, 2, "h", 80, "/", ""},
      {"http://中文.cn/路径", true, 1, "中文.cn", 80, "/路径", ""},
      {"not a url", false, 0, "", 0, "", ""},
      {"", false, 0, "", 0, "", ""},
      {"ftp://h/", false, 0, "", 0, "", ""},
      {"http://", false, 0, "", 0, "", ""},
      {"http:///path", false, 0, "", 0, "", ""},
      {"http://h:0/", false, 0, "", 0, "", ""},
      {"http://h:65536/", false, 0, "", 0, "", ""},
      {"http://h:8x/", false, 0, "", 0, "", ""},
      {"http://h/a\r\nX-Injected: 1", false, 0, "", 0, "", ""},
      {"http://bad host/", false, 0, "", 0, "", ""},
  };
  // Wine's WinHttpCrackUrl keeps a query or fragment that follows the host
  // directly in the host, does not take IPv6 literals apart, and takes
  // several URLs that Windows refuses.
  static const std::string_view kWineCracksOtherwise[] = {
      "http://h?q=1", "http://h#frag", "http://[::1]:8080/v6",        "http:///path",
      "http://h:0/",  "http://h:8x/",  "http://h/a\r\nX-Injected: 1", "http://bad host/"};
  Api& api = SystemApi();
  for (const auto& c : cases) {
    // On Windows every case runs; the skip list holds the URLs exactly as the table spells them.
    if (qp::testing::RunningUnderWine() &&
        std::find(std::begin(kWineCracksOtherwise), std::end(kWineCracksOtherwise), c.url) !=
            std::end(kWineCracksOtherwise))
      continue;
    const std::u16string url = codepage::ToUtf16(c.url, codepage::kUtf8);
    UrlComponents parts;
    // Only these four parts are requested; userName is left untouched, and the last check below
    // expects it to stay null.
    parts.schemeLength = parts.hostNameLength = parts.urlPathLength = parts.extraInfoLength =
        kWantPart;
    const bool ok =
        api.WinHttpCrackUrl(url.c_str(), static_cast<std::uint32_t>(url.size()), 0, &parts);
    EXPECT_EQ(ok, c.ok) << c.url;
    // When either side says the call failed, the parts hold nothing worth comparing, so the field
    // checks are left out.
    if (!ok || !c.ok)
      continue;
    EXPECT_EQ(parts.nScheme, c.scheme) << c.url;
    EXPECT_EQ(Part(parts.hostName, parts.hostNameLength), c.host) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(Part(parts.urlPath, parts.urlPathLength), c.path) << c.url;
    EXPECT_EQ(Part(parts.extraInfo, parts.extraInfoLength), c.extra) << c.url;
    EXPECT_EQ(parts.userName, nullptr) << c.url << ": not asked for, not reported";
  }
}

TEST(WinHttpCrackUrlTest, ReadsOnlyTheGivenLength) {
  const std::u16string url = u"http://h/abc";
  UrlComponents parts;
  parts.urlPathLength = kWantPart;
  ASSERT_TRUE(SystemApi().WinHttpCrackUrl(url.c_str(), 10, 0, &parts));
  EXPECT_EQ(Part(parts.urlPath, parts.urlPathLength), "/a");
}

TEST(WinHttpCrackUrlTest, ReportsWhyItFailed) {
  Api& api = SystemApi();
  UrlComponents parts;
  // Each literal is passed with length 0; the distinct errors expected for the scheme and for the
  // port show the call still examines the string up to its terminator.
  EXPECT_FALSE(api.WinHttpCrackUrl(u"gopher://h/", 0, 0, &parts));
  EXPECT_EQ(api.GetLastError(), kErrorUnrecognizedScheme);
  EXPECT_FALSE(api.WinHttpCrackUrl(u"http://h:99999/", 0, 0, &parts));
  EXPECT_EQ(api.GetLastError(), kErrorInvalidUrl);
  // A null URL is reported as a bad parameter, not as a bad URL.
  EXPECT_FALSE(api.WinHttpCrackUrl(nullptr, 0, 0, &parts));
  EXPECT_EQ(api.GetLastError(), kErrorInvalidParameter);
}

}  // namespace
}  // namespace qp::winhttp
