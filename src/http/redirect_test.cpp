// The HTTP client's redirect policy, deadline and connections, against
// servers that build everywhere: the same table runs on Linux over the
// libcurl stand-in and under Wine over the real WinHTTP.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "http/http_request.h"
#include "http/redirects.h"
#include "platform/codepage.h"
#include "scripted_server.h"

namespace qp::http {
namespace {

using qp::testing::ScriptedAnswer;
using qp::testing::ScriptedServer;
using qp::testing::SeenRequest;

// Tests HTTP redirect handling on two levels. The policy functions for method rewriting, Location
// resolution and origin checks are run against tables of cases. HttpRequest is then run against
// local ScriptedServer instances that echo or redirect. The home server's handler turns
// "/to/STATUS/WHERE" targets into redirects, and points "/elsewhere" targets at a second, echoing
// server, so a test can count whether a request crossed origins. After HttpRequest returns, the
// tests read the requests and connections each server recorded.
constexpr int kGet = 0, kPost = 1, kHead = 2, kPut = 3;

// Every request answered with what it was: "METHOD target body".
ScriptedAnswer Echo(const SeenRequest& request) {
  ScriptedAnswer answer;
  // Echo sets its own cookie so a test can see that the final hop's cookie is merged into the
  // caller's text, as in "hop=1; end=2; s=1".
  answer.headers = {{"Set-Cookie", "end=2; path=/"}};
  // With an empty body the echo ends in a space, which is why expected strings such as "GET /final
  // " have a trailing space.
  answer.body = request.method + " " + request.target + " " + request.body;
  return answer;
}

// "/to/STATUS/WHERE..." answers STATUS with a Location of WHERE..., and a
// cookie of its own; anything else is echoed.
ScriptedAnswer Redirecting(const SeenRequest& request, const std::string& elsewhere) {
  if (!request.target.starts_with("/to/"))
    return Echo(request);
  ScriptedAnswer answer;
  // For "/to/302/final", substr(4, 3) gives "302" and substr(7) gives "/final". The parse assumes
  // a three-digit status right after "/to/".
  answer.status = std::stoi(request.target.substr(4, 3));
  std::string where = request.target.substr(7);
  // The 10 is the length of "/elsewhere", so "/elsewhere/x" becomes the other server's origin
  // followed by "/x".
  if (where.starts_with("/elsewhere"))
    where = elsewhere + where.substr(10);
  answer.headers = {{"Location", where}, {"Set-Cookie", "hop=1; path=/"}};
  answer.body = "redirect page";
  return answer;
}

// In the table, 301 and 302 turn POST into GET but keep PUT. 303 turns every method except HEAD
// into GET. 307 and 308 keep the method.
TEST(RedirectPolicyTest, MethodAfterRedirectIsWinHttpsAndBrowsers) {
  static const struct {
    int status, method, after;
  } cases[] = {
      {301, kPost, kGet}, {302, kPost, kGet},  {303, kPost, kGet},
      {303, kPut, kGet},  {303, kHead, kHead}, {301, kPut, kPut},
      {302, kGet, kGet},  {307, kPost, kPost}, {308, kPut, kPut},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MethodAfterRedirect(c.status, c.method), c.after) << c.status << " " << c.method;
}

// Per the table, a fragment is dropped, a scheme-relative Location takes the base's scheme, and
// surrounding spaces are trimmed. A Location that is empty or only a fragment resolves to "".
TEST(RedirectPolicyTest, ResolvesALocationAgainstTheUrlAskedFor) {
  static const struct {
    const char* base;
    const char* location;
    const char* resolved;
  } cases[] = {
      {"http://h:1/a/b?q=1", "/c?d=2", "http://h:1/c?d=2"},
      {"http://h:1/a/b?q=1", "c", "http://h:1/a/c"},
      {"http://h:1/a/b", "../c/./d", "http://h:1/c/d"},
      {"http://h:1/a/b", "?x=1", "http://h:1/a/b?x=1"},
      {"http://h:1", "c", "http://h:1/c"},
      {"https://h/a", "//other:2/p#frag", "https://other:2/p"},
      {"http://h/a", "HTTPS://Other/p", "HTTPS://Other/p"},
      {"http://h/a", "  /sp  ", "http://h/sp"},
      {"http://h/a", "#only", ""},
      {"http://h/a", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ResolveLocation(c.base, c.location), c.resolved) << c.base << " + " << c.location;
}

TEST(RedirectPolicyTest, SecretsAndBodiesStayWithTheirOrigin) {
  // home and other differ only in host. secureHome differs from home in its first field and its
  // port.
  const Origin home{1, "a", 80}, other{1, "b", 80}, secureHome{2, "a", 443};
  static const struct {
    const char* what;
    bool secrets, body, repeatable;
    int from;  // 0 home, 2 secure home
    int to;    // 0 home, 1 other, 2 secure home
    bool resends;
    bool followed;
  } cases[] = {
      {"plain, elsewhere", false, false, true, 0, 1, false, true},
      {"cookies, home", true, false, true, 0, 0, false, true},
      {"cookies, elsewhere", true, false, true, 0, 1, false, false},
      {"body dropped, elsewhere", false, true, true, 0, 1, false, false},
      {"body resent, home", false, true, true, 0, 0, true, true},
      {"streamed body resent, home", false, true, false, 0, 0, true, false},
      {"up to https", false, false, true, 0, 2, false, true},
      {"down to http", false, false, true, 2, 0, false, false},
  };
  const Origin* origins[] = {&home, &other, &secureHome};
  // MayFollow receives the request, the first request's origin (always home here), this hop's from
  // and to, and whether the new method resends the body. Secrets may only return home. A body may
  // only be resent home, and only if it is repeatable. A step from origin 2 down to origin 0 is
  // refused.
  for (const auto& c : cases) {
    const RedirectRequest request{c.secrets, c.body, c.repeatable};
    EXPECT_EQ(MayFollow(request, home, *origins[c.from], *origins[c.to], c.resends), c.followed)
        << c.what;
  }
}

class RedirectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A zero from Start fails the setup before any request is made.
    ASSERT_NE(elsewhere_.Start(), 0);
    ASSERT_NE(home_.Start(), 0);
  }
  std::string Url(const std::string& path) { return home_.Origin() + path; }

  ScriptedServer elsewhere_{Echo};
  // The lambda reads elsewhere_.Origin() on each request. elsewhere_ is declared above home_, so
  // it is built first.
  ScriptedServer home_{
      [this](const SeenRequest& r) { return Redirecting(r, elsewhere_.Origin()); }};
};

TEST_F(RedirectTest, FollowsWithinTheOriginWithTheMethodAndBodyTheStatusKeeps) {
  static const struct {
    int status, method;
    const char* landed;
  } cases[] = {
      {301, kPost, "GET /final "},     {302, kPost, "GET /final "},   {303, kPut, "GET /final "},
      {307, kPost, "POST /final b=2"}, {308, kPut, "PUT /final b=2"}, {301, kPut, "PUT /final b=2"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh cookie text, so cookies gathered in one case don't reach the next.
    Text cookies = "s=1";
    EXPECT_EQ(HttpRequest({.url = Url("/to/" + std::to_string(c.status) + "/final"),
                           .method = c.method,
                           .bodyText = "b=2",
                           .cookies = &cookies}),
              c.landed)
        << c.status << " " << c.method;
    const SeenRequest last = home_.Requests().back();
    // The cookie the redirect set goes on with the caller's.
    EXPECT_EQ(last.Header("cookie"), "hop=1; s=1") << c.status;
    // After the exchange the caller's text holds the redirect's hop cookie, the final echo's end
    // cookie and the original s=1.
    EXPECT_EQ(cookies, "hop=1; end=2; s=1") << c.status;
  }
}

// A request with cookies, credentials or a body never leaves its origin: the
// redirect is then the answer, and the other origin hears nothing of it.
TEST_F(RedirectTest, SecretsAndBodiesNeverReachAnotherOrigin) {
  static const struct {
    const char* what;
    int status, method;
    const char* body;
    const char* cookies;
    const char* extraHeaders;
    bool followed;
  } cases[] = {
      {"307 of a sign-in", 307, kPost, "username=u&password=S3cretPW%21", "", "", false},
      {"308 of an upload", 308, kPost, "file", "phpdisk_info=1", "", false},
      {"302 of a post", 302, kPost, "password=1", "", "", false},
      {"301 of a session probe", 301, kGet, "", "phpdisk_info=1", "", false},
      {"302 of a session probe", 302, kGet, "", "phpdisk_info=1", "", false},
      {"307 of a session probe", 307, kGet, "", "phpdisk_info=1", "", false},
      {"a Cookie line of the caller's", 302, kGet, "", "", "Cookie: sid=1", false},
      {"an Authorization line", 302, kGet, "", "", "Authorization: Bearer t", false},
      {"a plain page", 302, kGet, "", "", "", true},
  };
  for (const auto& c : cases) {
    // elsewhere_ persists across the loop, so each case compares against its own starting count.
    const std::size_t before = elsewhere_.Requests().size();
    Text cookies = c.cookies, status;
    HttpOutcome outcome;
    const Text result = HttpRequest({.url = Url("/to/" + std::to_string(c.status) + "/elsewhere/x"),
                                     .method = c.method,
                                     .bodyText = c.body,
                                     .cookies = &cookies,
                                     .extraHeaders = c.extraHeaders,
                                     .statusText = &status,
                                     .outcome = &outcome});
    const auto seen = elsewhere_.Requests();
    // A refused hop returns the redirect page as the result, reports the 3xx in outcome, and
    // leaves elsewhere_ untouched.
    if (!c.followed) {
      EXPECT_EQ(result, "redirect page") << c.what;
      EXPECT_EQ(outcome.status, c.status) << c.what;
      EXPECT_EQ(seen.size(), before) << c.what;
      continue;
    }
    // Only the plain page is followed. Its 302 keeps GET, and only the "/x" left after
    // "/elsewhere" reaches the other server.
    EXPECT_EQ(result, "GET /x ") << c.what;
    ASSERT_EQ(seen.size(), before + 1) << c.what;
    // The cookie the home origin set stays home; the other origin's stays
    // out of the caller's text.
    EXPECT_EQ(seen.back().Header("cookie"), "(absent)") << c.what;
    // The caller's text ends empty, so neither the home hop's cookie nor the echo's cookie is
    // written back.
    EXPECT_EQ(cookies, "") << c.what;
  }
}

TEST_F(RedirectTest, EndlessRedirectsFailAfterTheLimit) {
  // Every answer is a 302 to the same relative path, so the chain never ends on its own.
  ScriptedServer loop([](const SeenRequest&) {
    ScriptedAnswer answer;
    answer.status = 302;
    answer.headers = {{"Location", "/again"}};
    return answer;
  });
  ASSERT_NE(loop.Start(), 0);
  Text status;
  HttpOutcome outcome;
  EXPECT_EQ(HttpRequest({.url = loop.Origin() + "/", .statusText = &status, .outcome = &outcome}),
            "");
  // Giving up yields an empty body and the 712 status text, converted by codepage::SystemText.
  EXPECT_EQ(status, codepage::SystemText("712 服务器未响应!"));
  EXPECT_EQ(outcome.transportError, winhttp::kErrorRedirectFailed);
  // The server sees the first request plus one for each of the kMaxRedirects hops followed.
  EXPECT_EQ(loop.Requests().size(), static_cast<std::size_t>(kMaxRedirects) + 1);
}

TEST_F(RedirectTest, NoRedirectHandsBackTheRedirectWithItsCookies) {
  Text location, responseCookies;
  // With noRedirect the 3xx itself is returned. The Location comes back as sent, not resolved
  // against the URL, and the hop's cookie arrives in responseCookies.
  EXPECT_EQ(HttpRequest({.url = Url("/to/302/final"),
                         .responseCookies = &responseCookies,
                         .noRedirect = true,
                         .redirectLocation = &location}),
            "redirect page");
  EXPECT_EQ(location, "/final");
  EXPECT_EQ(responseCookies, "hop=1");
  // Only one request was made, so the redirect was not followed.
  EXPECT_EQ(home_.Requests().size(), 1u);
}

// A body produced while it goes out can't be sent again: its 307 is the
// answer.
TEST_F(RedirectTest, AStreamedBodyIsNotSentTwice) {
  // Once reports four bytes and hands them over on the first Next. Later calls return true with an
  // empty span, so the body cannot be produced a second time.
  class Once : public BodySource {
   public:
    std::uint64_t Size() const override { return 4; }
    bool Next(std::span<const std::uint8_t>* piece) override {
      static const std::uint8_t kBody[] = {'f', 'i', 'l', 'e'};
      *piece = given_ ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(kBody);
      given_ = true;
      return true;
    }

   private:
    bool given_ = false;
  } source;
  HttpOutcome outcome;
  // A 307 keeps POST and its body, but a source like Once can't give the body again, so the
  // redirect page is the result.
  EXPECT_EQ(HttpRequest({.url = Url("/to/307/final"),
                         .method = kPost,
                         .bodySource = &source,
                         .outcome = &outcome}),
            "redirect page");
  EXPECT_EQ(outcome.status, 307);
  EXPECT_EQ(home_.Requests().size(), 1u);
}

// However slowly the server drips its answer, the exchange ends by its
// deadline, long before the phase limits or the drip would end it.
TEST(DeadlineTest, AHeaderDripEndsByTheDeadline) {
  ScriptedServer drip([](const SeenRequest&) {
    ScriptedAnswer answer;
    // One long header sent with a drip gives the deadline something to cut short while the headers
    // are still arriving.
    answer.headers = {{"X-Drip", std::string(600, 'a')}};
    answer.drip = std::chrono::milliseconds(100);
    return answer;
  });
  ASSERT_NE(drip.Start(), 0);
  Text status, cookies = "a=1";
  HttpOutcome outcome;
  const auto start = std::chrono::steady_clock::now();
  // timeoutSeconds of 120 is far beyond deadlineSeconds of 2, so only the deadline can end the
  // exchange within the test.
  EXPECT_EQ(HttpRequest({.url = drip.Origin() + "/",
                         .cookies = &cookies,
                         .timeoutSeconds = 120,
                         .statusText = &status,
                         .deadlineSeconds = 2,
                         .outcome = &outcome}),
            "");
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  // The elapsed time is printed for information only. No assertion bounds it.
  std::printf("header drip ended after %lld ms (deadline 2 s)\n",
              static_cast<long long>(took.count()));
  // Wine's WinHTTP waits for the headers within the send already.
  EXPECT_TRUE(status == codepage::SystemText("712 服务器未响应!") ||
              status == codepage::SystemText("711 发送请求失败!"))
      << status;
  EXPECT_EQ(outcome.transportError, winhttp::kErrorTimeout);
  // A failed exchange leaves the caller's cookie text as it was.
  EXPECT_EQ(cookies, "a=1");
}

// The run's requests to one host share one connection, whatever they carry.
TEST(ConnectionsTest, TheRunsRequestsToOneHostShareOneConnection) {
  ScriptedServer server(Echo);
  ASSERT_NE(server.Start(), 0);
  Text cookies = "s=1";
  // The first and third requests pass no cookies pointer, so they must go out without a Cookie
  // header even on a reused connection.
  EXPECT_EQ(HttpRequest({.url = server.Origin() + "/a"}), "GET /a ");
  EXPECT_EQ(
      HttpRequest(
          {.url = server.Origin() + "/b", .method = kPost, .bodyText = "x=1", .cookies = &cookies}),
      "POST /b x=1");
  EXPECT_EQ(HttpRequest({.url = server.Origin() + "/c"}), "GET /c ");
  const auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 3u);
  // A kept connection carries no other request's cookies.
  EXPECT_EQ(seen[0].Header("cookie"), "(absent)");
  EXPECT_EQ(seen[1].Header("cookie"), "s=1");
  EXPECT_EQ(seen[2].Header("cookie"), "(absent)");
  // All three requests, with and without a body or cookies, arrived over a single connection.
  EXPECT_EQ(server.Connections(), 1);
}

}  // namespace
}  // namespace qp::http
