// HttpRequest against real servers on loopback, and over a transport that
// fails one call at a time.

#include "http/http_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "fault_injecting_winhttp.h"
#include "loopback_server.h"
#include "platform/codepage.h"
#include "platform/com.h"
#include "platform/text_find.h"
#include "raw_server.h"
#include "scratch_files.h"
#include "test_certificates.h"

namespace qp::http {
namespace {

using qp::testing::Certificates;
using qp::testing::FaultInjectingWinHttp;
using qp::testing::LoopbackServer;
using qp::testing::RawServer;
using std::chrono::milliseconds;

// A body in pieces of `pieceSize`, which can announce a length other than
// its own or fail after some pieces, as a file that changed would.
class PiecesSource : public BodySource {
 public:
  // Cuts `body` into pieces of at most `pieceSize` bytes. With the defaults it announces its true
  // length and never fails.
  PiecesSource(std::string body, std::size_t pieceSize)
      : body_(std::move(body)), piece_(pieceSize) {
    // The announced length starts as the real one. Tests overwrite this public field to announce
    // 9, 11 or 2^32 for a 10-byte body.
    announced = body_.size();
  }
  std::uint64_t Size() const override { return announced; }
  bool Next(std::span<const std::uint8_t>* piece) override {
    // Post-decrement: with 1 the first call passes (1, then 0) and the second returns false, so
    // one 4-byte piece goes out before the failure. The default -1 only moves further from 0.
    if (failAfterPieces-- == 0)
      return false;
    // Past the end n is 0 and Next still returns true with an empty piece. The 'gives less than
    // announced' case announces 11 for 10 bytes and expects the request to fail there.
    const std::size_t n = std::min(piece_, body_.size() - at_);
    *piece = {reinterpret_cast<const std::uint8_t*>(body_.data()) + at_, n};
    at_ += n;
    return true;
  }

  // Public so a test can set it after construction; Size() reports it as it stands.
  std::uint64_t announced;
  int failAfterPieces = -1;

 private:
  const std::string body_;
  const std::size_t piece_;
  std::size_t at_ = 0;
};

// What the server saw of the last request.
struct LastRequest {
  // Handlers run on the server's threads, so a test takes this mutex before reading the fields
  // below.
  std::mutex mutex;
  std::string method, target, body, cookie, contentType, authorization;
  // Counts recorded requests. A test compares it before and after a call to show whether any
  // request reached a handler.
  int count = 0;

  // Copies what a handler saw. An absent header is recorded as an empty string, which the
  // credentials and form-type cases compare against.
  void Record(const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(mutex);
    method = req.method;
    target = req.target;
    body = req.body;
    cookie = req.get_header_value("Cookie");
    contentType = req.get_header_value("Content-Type");
    authorization = req.get_header_value("Authorization");
    ++count;
  }
};

// Larger than the transport holds unread, so it takes several reads.
std::string LongBody() {
  // 4 MiB of the repeating alphabet, so any prefix can be recognised: a kept partial body must
  // equal whole.substr(0, its size).
  std::string body(4u << 20, '\0');
  for (std::size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>('a' + i % 26);
  return body;
}

class HttpRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Answers with the method and the target, e.g. "GET /m", which most tests compare the result
    // with.
    auto echo = [this](const httplib::Request& req, httplib::Response& res) {
      last_.Record(req);
      res.set_content(req.method + " " + req.target, "text/plain");
    };
    auto& s = server_.server();
    s.Get("/cookies", [this](const httplib::Request& req, httplib::Response& res) {
      last_.Record(req);
      // One cookie whose value differs from the caller's a=1, so a merge shows up as a=1 turning
      // into a=3.
      res.set_header("Set-Cookie", "a=3; path=/");
      res.set_content("cookies", "text/plain");
    });
    s.Get("/redirect", [this](const httplib::Request& req, httplib::Response& res) {
      last_.Record(req);
      // The 302 sets its own cookie and carries a body. Following it and handing it back therefore
      // give different results and different cookie lists.
      res.set_header("Set-Cookie", "hop=1");
      res.set_redirect("/final?x=1", 302);
      res.set_content("redirect page", "text/plain");
    });
    s.Get("/final", [this](const httplib::Request& req, httplib::Response& res) {
      last_.Record(req);
      res.set_header("Set-Cookie", "end=2");
      res.set_content("final page", "text/plain");
    });
    // A 204 with no body: the empty result here is an answer, not a failure.
    s.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    s.Get("/sized", [](const httplib::Request& req, httplib::Response& res) {
      // Returns n bytes of 'z', e.g. /sized?n=11 gives 11 bytes. This lands a body exactly on, or
      // just past, maxResponseBytes.
      res.set_content(std::string(std::stoul(req.get_param_value("n")), 'z'), "text/plain");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("not here", "text/plain");
    });
    s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      // Announces 100 bytes, sends 4 and then stalls for 20 s. The client is left holding a
      // readable status line and part of the body when its 1 s receive limit runs out.
      res.set_content_provider(100, "text/plain", [this](size_t, size_t, httplib::DataSink& sink) {
        sink.write("part", 4);
        server_.Stall(20000);
        return false;
      });
    });
    s.Get("/gbk", [](const httplib::Request&, httplib::Response& res) {
      // The page's bytes are GBK and its meta tag names that charset. The expected text comes back
      // only if the page's charset is honoured, in either text code page.
      res.set_content(
          codepage::Convert("<meta charset=gbk>我的文件", codepage::kUtf8, codepage::kGbk),
          "text/html");
    });
    s.Get("/long", [](const httplib::Request&, httplib::Response& res) {
      // Big enough to take several reads, which the failed-read test needs in order to stop in the
      // middle.
      res.set_content(LongBody(), "text/plain");
    });
    // The .* patterns are registered after the named paths so those take their requests first. Any
    // other path, for each method listed, is echoed.
    s.Get(".*", echo).Post(".*", echo).Put(".*", echo).Delete(".*", echo).Options(".*", echo);
    // Start gives the port it listens on, or 0 when it could not listen.
    ASSERT_NE(server_.Start(), 0);
  }

  // Prefixes the loopback server's origin, so Url("/m") is that scheme, host and port followed by
  // /m.
  std::string Url(const std::string& path) { return server_.Origin() + path; }

  LoopbackServer server_;
  LastRequest last_;
};

TEST_F(HttpRequestTest, SendsTheMethodOfTheTable) {
  // Index 8 is past the table and -1 is below it. Both fall back to GET, as does a method left
  // out.
  static const struct {
    std::optional<int> method;
    const char* sent;
  } cases[] = {
      {std::nullopt, "GET"}, {0, "GET"},    {1, "POST"}, {3, "PUT"},
      {4, "OPTIONS"},        {5, "DELETE"}, {8, "GET"},  {-1, "GET"},
  };
  for (const auto& c : cases) {
    Text status;
    const Text result = HttpRequest({.url = Url("/m"), .method = c.method, .statusText = &status});
    EXPECT_EQ(result, std::string(c.sent) + " /m") << c.method.value_or(99);
    EXPECT_EQ(status, "200 OK") << c.method.value_or(99);
  }
  // HEAD has no body; TRACE and CONNECT are sent as named (the test server
  // knows neither and refuses them).
  Text status;
  // Index 2 is HEAD: a 200 with no body, so the result is empty while the status shows that the
  // answer came.
  EXPECT_EQ(HttpRequest({.url = Url("/m"), .method = 2, .statusText = &status}), "");
  EXPECT_EQ(status, "200 OK");
  for (int method : {6, 7}) {
    HttpRequest({.url = Url("/m"), .method = method, .statusText = &status});
    // Only the class of the status is checked, since the refusal code for TRACE and CONNECT is the
    // test server's own.
    EXPECT_TRUE(status.starts_with("4")) << method << ": " << status;
  }
}

TEST_F(HttpRequestTest, SendsBodiesAndTheFormTypeForPost) {
  const Bytes bytes = {'r', 'a', 'w', 0, '!'};
  // The form type is added only for POST (index 1), not for PUT (3). bodyBytes replaces bodyText
  // but gets the same form type, and its embedded NUL goes out intact.
  static const struct {
    int method;
    const char* bodyText;
    bool useBytes;
    const char* body;
    const char* contentType;
  } cases[] = {
      {1, "a=1", false, "a=1", "application/x-www-form-urlencoded"},
      {1, "a=1", true, "raw\0!", "application/x-www-form-urlencoded"},
      {3, "put", false, "put", ""},
  };
  for (const auto& c : cases) {
    HttpRequest({.url = Url("/b"),
                 .method = c.method,
                 .bodyText = c.bodyText,
                 .bodyBytes = c.useBytes ? &bytes : nullptr});
    std::lock_guard<std::mutex> lock(last_.mutex);
    // A C string would stop at the NUL, so the five bytes are compared with an explicit length.
    EXPECT_EQ(last_.body, c.useBytes ? std::string("raw\0!", 5) : std::string(c.body))
        << c.bodyText;
    EXPECT_EQ(last_.contentType, c.contentType) << c.bodyText;
  }
  // An empty bodyBytes leaves bodyText in charge.
  const Bytes none;
  // An empty Bytes counts as left out, so bodyText is sent.
  HttpRequest({.url = Url("/b"), .method = 1, .bodyText = "t=1", .bodyBytes = &none});
  std::lock_guard<std::mutex> lock(last_.mutex);
  EXPECT_EQ(last_.body, "t=1");
}

TEST_F(HttpRequestTest, ABodySourceGoesOutPieceByPieceWithItsProgress) {
  // Bytes 0 to 250 repeating, NULs included, so a dropped, doubled or reordered piece breaks the
  // comparison.
  std::string body(300000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>(i % 251);
  PiecesSource source(body, 65536);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  // The wrapper passes each call on to the system transport and records the lengths announced and
  // written.
  FaultInjectingWinHttp api(winhttp::SystemApi());
  // Both older body forms are given, so the test shows that bodySource takes precedence over them.
  const Bytes ignored = {'x'};
  // Not the form type POST would default to: the test server takes forms of
  // 8 KB at most.
  const Text result = HttpRequest(
      {.url = Url("/up"),
       .method = 1,
       .bodyText = "ignored",
       .extraHeaders = "Content-Type: application/octet-stream",
       .bodyBytes = &ignored,
       .bodySource = &source,
       .bodyProgress = [&](std::uint64_t sent,
                           std::uint64_t total) { progress.emplace_back(sent, total); }},
      api);
  EXPECT_EQ(result, "POST /up");
  {
    std::lock_guard<std::mutex> lock(last_.mutex);
    EXPECT_TRUE(last_.body == body) << last_.body.size();
  }
  // Announced whole, then written piece by piece.
  EXPECT_EQ(api.totalLengths, std::vector<std::uint32_t>{300000});
  // One announced length of 300000 goes out before any write. Then 300000 = 4 x 65536 + 37856:
  // four full pieces and the remainder, each written as the source produced it.
  EXPECT_EQ(api.writes, (std::vector<std::uint32_t>{65536, 65536, 65536, 65536, 37856}));
  // Progress follows each write and is cumulative: 65536, 131072, 196608, 262144, then 300000,
  // always against the total of 300000.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
      {65536, 300000}, {131072, 300000}, {196608, 300000}, {262144, 300000}, {300000, 300000}};
  EXPECT_EQ(progress, expected);
}

// What the caller needs to tell the user why, and to know whether sending
// the request again could make the server take its body twice.
TEST_F(HttpRequestTest, TheOutcomeSaysWhyAndWhetherTheBodyHadStarted) {
  const std::string body(300000, 'b');
  std::atomic<bool> cancel{false};
  // Refused before connecting, answered, cancelled before any phase, and cancelled after the first
  // piece. Only the last two end with kErrorOperationCancelled, and only a body that reached the
  // transport sets bodyStarted.
  static const struct {
    const char* what;
    const char* path;  // on the test server; nullptr: a port nobody listens on
    bool cancelFirst, cancelAfterAPiece;
    std::uint32_t transportError;
    int status;
    bool bodyStarted;
  } cases[] = {
      {"refused", nullptr, false, false, winhttp::kErrorCannotConnect, 0, false},
      {"answered", "/up", false, false, 0, 200, true},
      {"cancelled before", "/up", true, false, winhttp::kErrorOperationCancelled, 0, false},
      {"cancelled on the way", "/up", false, true, winhttp::kErrorOperationCancelled, 0, true},
  };
  for (const auto& c : cases) {
    // Reset for every case: a cancel set by the previous case's progress callback would otherwise
    // stop the next case before it starts.
    cancel = c.cancelFirst;
    // A fresh source each case, since a used one has already reached its end.
    PiecesSource source(body, 65536);
    HttpOutcome outcome;
    // Port 1 on loopback has no listener, so the connection is refused before any of the body is
    // handed over.
    HttpRequest({.url = c.path ? Url(c.path) : "http://127.0.0.1:1/up",
                 .method = 1,
                 .extraHeaders = "Content-Type: application/octet-stream",
                 .bodySource = &source,
                 .bodyProgress =
                     [&](std::uint64_t, std::uint64_t) {
                       // Cancelling after the first piece leaves bodyStarted true. The server may
                       // already hold 65536 bytes, so sending again is not known to be harmless.
                       if (c.cancelAfterAPiece)
                         cancel = true;
                     },
                 .outcome = &outcome,
                 .cancel = &cancel});
    EXPECT_EQ(outcome.transportError, c.transportError) << c.what;
    EXPECT_EQ(outcome.status, c.status) << c.what;
    EXPECT_EQ(outcome.bodyStarted, c.bodyStarted) << c.what;
  }
  // An error status is an answer, and a GET has no body to start.
  HttpOutcome outcome;
  // A 404 is a response: its status is set, there is no transport error, and a GET hands no body
  // over.
  HttpRequest({.url = Url("/missing"), .outcome = &outcome});
  EXPECT_EQ(outcome.status, 404);
  EXPECT_EQ(outcome.transportError, 0u);
  EXPECT_FALSE(outcome.bodyStarted);
}

TEST_F(HttpRequestTest, ABodySourceThatBreaksItsWordSendsNothingWhole) {
  // Ten bytes in pieces of 4: failing after one piece, running out at 10 of 11, overrunning 9, or
  // announcing 2^32, one more than 32 bits hold. Each case must end with 711 and no request
  // reaching a handler.
  static const struct {
    const char* what;
    std::uint64_t announced;
    int failAfterPieces;
  } cases[] = {
      {"fails midway", 10, 1},
      {"gives less than announced", 11, -1},
      {"gives more than announced", 9, -1},
      {"longer than a request carries", 1ull << 32, -1},
  };
  for (const auto& c : cases) {
    // Read before the request, so a request that reached a handler would raise the count.
    const int before = last_.count;
    PiecesSource source("0123456789", 4);
    source.announced = c.announced;
    source.failAfterPieces = c.failAfterPieces;
    Text status;
    EXPECT_EQ(
        HttpRequest({.url = Url("/up"), .method = 1, .statusText = &status, .bodySource = &source}),
        "")
        << c.what;
    EXPECT_EQ(status, codepage::SystemText("711 发送请求失败!")) << c.what;
    // The server never took an unfinished body for a request.
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(last_.count, before) << c.what;
  }
}

TEST_F(HttpRequestTest, RequestsTheObjectNameAsCracked) {
  // The target the server saw for each URL. A query with no path gives the target / and the query
  // is not sent. The percent forms are the UTF-8 bytes of the characters, the same under both text
  // code pages.
  static const struct {
    const char* path;  // after the origin
    const char* target;
  } cases[] = {
      {"", "/"},
      {"/", "/"},
      {"/a?b=1", "/a?b=1"},
      // A URL without a path asks for "/" and its query stays behind.
      {"?b=1", "/"},
      {"/a%20b?q=%E4", "/a%20b?q=%E4"},
      {"/路径?名=值", "/%E8%B7%AF%E5%BE%84?%E5%90%8D=%E5%80%BC"},
  };
  for (unsigned codePage : {codepage::kUtf8, codepage::kGbk}) {
    // Sets the code page in which Text holds its characters for this iteration; it is restored
    // when `scoped` ends.
    codepage::ScopedTextCodePage scoped(codePage);
    for (const auto& c : cases) {
      // SystemText converts the UTF-8 literal into the current code page, so the URL reaches
      // HttpRequest as a caller in that code page would pass it.
      const Text result = HttpRequest({.url = codepage::SystemText(Url(c.path))});
      EXPECT_EQ(result, std::string("GET ") + c.target) << c.path << " code page " << codePage;
    }
  }
}

TEST_F(HttpRequestTest, FailsWithNumberedMessages) {
  // Started and then stopped to obtain a loopback port that now has no listener.
  LoopbackServer closed;
  ASSERT_NE(closed.Start(), 0);
  const std::string closedUrl = closed.Origin() + "/";
  closed.Stop();
  static const struct {
    std::string url;
    const char* message;
  } cases[] = {
      {"not a url", "701 解析URL地址失败!"},
      {"", "701 解析URL地址失败!"},
      {"ftp://127.0.0.1/", "701 解析URL地址失败!"},
      {closedUrl, "711 发送请求失败!"},
  };
  for (unsigned codePage : {codepage::kUtf8, codepage::kGbk}) {
    codepage::ScopedTextCodePage scoped(codePage);
    for (const auto& c : cases) {
      // Sentinels: if any of them changed, a failed request would have written an output.
      Text status = "untouched", headers = "untouched", cookies = "a=1";
      EXPECT_EQ(HttpRequest({.url = c.url,
                             .cookies = &cookies,
                             .responseHeaders = &headers,
                             .statusText = &status}),
                "")
          << c.url;
      EXPECT_EQ(status, codepage::SystemText(c.message)) << c.url;
      EXPECT_EQ(headers, "untouched") << c.url;
      EXPECT_EQ(cookies, "a=1") << c.url;
    }
  }
}

TEST_F(HttpRequestTest, ReportsStatusHeadersAndBytes) {
  Text status, headers, location = "before";
  // Starts non-empty to show that the out-parameter is replaced, here by the empty body of the
  // 204.
  Bytes bytes = {1, 2, 3};
  EXPECT_EQ(HttpRequest({.url = Url("/empty"),
                         .responseHeaders = &headers,
                         .redirectLocation = &location,
                         .statusText = &status,
                         .responseBytes = &bytes}),
            "");
  EXPECT_EQ(status, "204 No Content");
  // The raw block starts with the status line and ends with the empty line, CR LF included.
  EXPECT_TRUE(headers.starts_with("HTTP/1.1 204 No Content\r\n")) << headers;
  EXPECT_TRUE(headers.ends_with("\r\n\r\n")) << headers;
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(location, "before");  // no Location line, nothing written

  // An HTTP error status is no failure.
  EXPECT_EQ(HttpRequest({.url = Url("/missing"), .statusText = &status}), "not here");
  EXPECT_EQ(status, "404 Not Found");
}

TEST_F(HttpRequestTest, FollowsOrHandsBackRedirects) {
  // When followed, the result is the final page and responseCookies gathers both hops' cookies in
  // order. When handed back, the result is the 302's own body, the Location is the path as sent,
  // and only hop=1 was set.
  static const struct {
    std::optional<bool> noRedirect;
    const char* result;
    const char* location;
    const char* responseCookies;
  } cases[] = {
      {std::nullopt, "final page", "", "hop=1; end=2"},
      {false, "final page", "", "hop=1; end=2"},
      {true, "redirect page", "/final?x=1", "hop=1"},
  };
  for (const auto& c : cases) {
    Text location, responseCookies;
    EXPECT_EQ(HttpRequest({.url = Url("/redirect"),
                           .responseCookies = &responseCookies,
                           .noRedirect = c.noRedirect,
                           .redirectLocation = &location}),
              c.result);
    EXPECT_EQ(location, c.location);
    EXPECT_EQ(responseCookies, c.responseCookies);
  }
}

TEST_F(HttpRequestTest, MergesTheResponsesCookiesIntoTheCallers) {
  // The caller starts with a=1; b=2. A merge replaces a with the response's a=3 and writes the
  // merged list to both outputs. Without a merge, cookies is left alone and responseCookies gets
  // only what the response set.
  static const struct {
    const char* path;
    std::optional<bool> mergeCookies;
    const char* cookiesAfter;
    const char* responseCookiesAfter;
  } cases[] = {
      {"/cookies", std::nullopt, "a=3; b=2", "a=3; b=2"},
      {"/m", std::nullopt, "a=1; b=2", "a=1; b=2"},  // nothing set, still refreshed
      {"/cookies", false, "a=1; b=2", "a=3"},
  };
  for (const auto& c : cases) {
    Text cookies = "a=1; b=2", responseCookies;
    HttpRequest({.url = Url(c.path),
                 .cookies = &cookies,
                 .responseCookies = &responseCookies,
                 .mergeCookies = c.mergeCookies});
    EXPECT_EQ(cookies, c.cookiesAfter) << c.path;
    EXPECT_EQ(responseCookies, c.responseCookiesAfter) << c.path;
    std::lock_guard<std::mutex> lock(last_.mutex);
    // What went out is always the caller's text from before the call.
    EXPECT_EQ(last_.cookie, "a=1; b=2") << c.path;
  }
}

// An answer that sets tens of thousands of cookies ends within the
// exchange's deadline, and leaves the caller no more cookies than a browser
// would keep. (libcurl refuses a header block beyond a few hundred
// kilobytes; WinHTTP takes any, so the larger answer reaches the merge
// there.)
TEST(HttpRequestHostileServerTest, TensOfThousandsOfCookiesEndWithinTheDeadline) {
  // The phase time-out and the deadline are both 60 s, so the check below is against that one
  // bound.
  constexpr int kDeadlineSeconds = 60;
  for (const int count : {12000, 40000}) {
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    // 12000 or 40000 lines named c0, c1 and so on, each with the value 1.
    for (int i = 0; i < count; ++i)
      answer += "Set-Cookie: c" + std::to_string(i) + "=1\r\n";
    answer += "Content-Length: 2\r\nConnection: close\r\n\r\nok";
    RawServer server(answer, "", milliseconds(60000));
    ASSERT_NE(server.Start(), 0);
    Text cookies = "old=1", status;
    const auto start = std::chrono::steady_clock::now();
    HttpRequest({.url = server.Origin() + "/",
                 .cookies = &cookies,
                 .timeoutSeconds = kDeadlineSeconds,
                 .statusText = &status,
                 .deadlineSeconds = kDeadlineSeconds});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(kDeadlineSeconds))
        << count;
    const std::vector<Text> items = text::SplitText(cookies, "; ");
    // At most 180 cookies remain. When more than one remains, they start at c0 and end at c179,
    // the first 180 the answer set.
    EXPECT_LE(items.size(), 180u) << count << " " << status;
    // Either the transport refused so many lines, or the first ones were kept.
    if (items.size() > 1) {
      EXPECT_EQ(items.front(), "c0=1") << count;
      EXPECT_EQ(items.back(), "c179=1") << count;
    }
    // 12000 lines fit every transport, so the 180 cap itself must be what limits the count here.
    if (count == 12000) {  // within every transport's limits
      EXPECT_EQ(items.size(), 180u) << status;
    }
  }
}

TEST_F(HttpRequestTest, CookieTextGoesAsTheCookieValueWhateverItHolds) {
  // Text after a leading "cookie: " is sent unchanged. Only that leading prefix is dropped; a
  // Cookie: further in stays part of the value.
  static const struct {
    const char* cookies;
    const char* sent;
  } cases[] = {
      {"a=1; Cookie: b=2", "a=1; Cookie: b=2"},
      {"a=1; COOKIE:b", "a=1; COOKIE:b"},
      {"cookie: a=1", "a=1"},
  };
  for (const auto& c : cases) {
    Text cookies = c.cookies, status;
    EXPECT_EQ(HttpRequest({.url = Url("/c"), .cookies = &cookies, .statusText = &status}), "GET /c")
        << c.cookies;
    EXPECT_EQ(status, "200 OK") << c.cookies;
    std::lock_guard<std::mutex> lock(last_.mutex);
    EXPECT_EQ(last_.cookie, c.sent) << c.cookies;
  }
}

TEST_F(HttpRequestTest, KeepsTheCookiesARedirectSetsAsABrowserDoes) {
  // The redirect's cookie goes to the final page and back to the caller,
  // whether or not the caller sent cookies of its own.
  Text cookies = "s=1", responseCookies;
  // The redirect sets hop=1, and the final page must receive it along with the caller's s=1.
  // Afterwards the merged text lists the response's cookies in the order set, then the caller's
  // cookies that were not replaced.
  HttpRequest({.url = Url("/redirect"), .cookies = &cookies, .responseCookies = &responseCookies});
  {
    std::lock_guard<std::mutex> lock(last_.mutex);
    EXPECT_EQ(last_.target, "/final?x=1");
    EXPECT_NE(last_.cookie.find("hop=1"), std::string::npos) << last_.cookie;
  }
  EXPECT_EQ(cookies, "hop=1; end=2; s=1");

  Text none, fresh;
  // An empty caller cookie text still has the redirect's cookie forwarded, and gets both hops'
  // cookies back.
  HttpRequest({.url = Url("/redirect"), .cookies = &none, .responseCookies = &fresh});
  std::lock_guard<std::mutex> lock(last_.mutex);
  EXPECT_EQ(last_.cookie, "hop=1");
  EXPECT_EQ(fresh, "hop=1; end=2");
}

TEST_F(HttpRequestTest, SendsServerCredentialsOnlyAsAPair) {
  // The Basic header appears only when both values are non-empty. A missing password or an empty
  // user sends no Authorization.
  static const struct {
    std::optional<Text> user, password;
    const char* authorization;
  } cases[] = {
      {"u", "p", "Basic dTpw"},
      {"u", std::nullopt, ""},
      {"", "p", ""},
  };
  for (const auto& c : cases) {
    HttpRequest({.url = Url("/auth"), .serverUser = c.user, .serverPassword = c.password});
    std::lock_guard<std::mutex> lock(last_.mutex);
    EXPECT_EQ(last_.authorization, c.authorization) << c.user.value_or("-");
  }
}

TEST_F(HttpRequestTest, ReadsPagesInAnotherCharsetIntoText) {
  for (unsigned codePage : {codepage::kUtf8, codepage::kGbk}) {
    codepage::ScopedTextCodePage scoped(codePage);
    // HttpRequest must leave the COM initialisation count as it found it, so the count is compared
    // before and after.
    const int comBefore = com::InitializeCount();
    EXPECT_EQ(HttpRequest({.url = Url("/gbk")}), codepage::SystemText("<meta charset=gbk>我的文件"))
        << codePage;
    EXPECT_EQ(com::InitializeCount(), comBefore);
  }
}

TEST_F(HttpRequestTest, AStalledBodyEndsWithinTheTimeout) {
  Text status;
  const auto start = std::chrono::steady_clock::now();
  // timeoutSeconds 1 applies to each phase, so the read after "part" gives up after about a
  // second.
  const Text result =
      HttpRequest({.url = Url("/stall"), .timeoutSeconds = 1, .statusText = &status});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // What came before the stall is kept; the status line was readable.
  EXPECT_EQ(result, "part");
  EXPECT_EQ(status, "200 OK");
  // Not before the limit, and far from the 20 s stall even on a slow machine.
  EXPECT_GE(elapsed, std::chrono::milliseconds(900));
  EXPECT_LT(elapsed, std::chrono::milliseconds(15000));
}

TEST_F(HttpRequestTest, SetsTheSameTimeoutForEveryPhase) {
  // Nothing, 0 or a negative value gives the 30000 ms default. 3000000 s is 3e9 ms, past the int
  // maximum, so it is held at 2147483647.
  static const struct {
    std::optional<int> seconds;
    int milliseconds;
  } cases[] = {
      {std::nullopt, 30000}, {0, 30000}, {-3, 30000}, {5, 5000}, {1, 1000},
      {3000000, 2147483647},  // held at the largest, not overflowed
  };
  for (const auto& c : cases) {
    FaultInjectingWinHttp api(winhttp::SystemApi());
    EXPECT_EQ(HttpRequest({.url = Url("/t"), .timeoutSeconds = c.seconds}, api), "GET /t");
    // Exactly one timeout call is made, carrying four values, all equal.
    ASSERT_EQ(api.timeouts.size(), 1u);
    const std::array<int, 4> expected = {c.milliseconds, c.milliseconds, c.milliseconds,
                                         c.milliseconds};
    EXPECT_EQ(api.timeouts[0], expected) << c.seconds.value_or(-999);
  }
}

// The transport's own cookies and redirects are off for every request,
// whatever the caller asks: the client follows redirects itself. Revocation
// is checked on every request, the sign-in's password as much as the cookie.
TEST_F(HttpRequestTest, SetsOnlyCookieRedirectAndTimeOptionsNeverSecurityFlags) {
  using namespace qp::winhttp;
  constexpr std::pair<std::uint32_t, std::uint32_t> kNoCookies{kOptionDisableFeature,
                                                               kDisableCookies};
  constexpr std::pair<std::uint32_t, std::uint32_t> kNoRedirects{kOptionDisableFeature,
                                                                 kDisableRedirects};
  constexpr std::pair<std::uint32_t, std::uint32_t> kRevocation{kOptionEnableFeature,
                                                                kEnableSslRevocation};
  // Options are listed in the order set: cookies off, revocation on, redirects off, whatever the
  // cookies or noRedirect. A deadline adds a receive-response timeout; 5000000 s is 5e9 ms, more
  // than 32 bits hold, so it is held at UINT32_MAX - 1.
  static const struct {
    const char* cookies;
    bool noRedirect;
    std::optional<int> deadline;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> options;
  } cases[] = {
      // Revocation is checked on every request, with cookies or without.
      {"", false, std::nullopt, {kNoCookies, kRevocation, kNoRedirects}},
      {"a=1", false, std::nullopt, {kNoCookies, kRevocation, kNoRedirects}},
      {"", true, std::nullopt, {kNoCookies, kRevocation, kNoRedirects}},
      // The deadline also bounds the wait for the response's headers.
      {"",
       false,
       5000000,  // past what 32 bits of milliseconds hold
       {kNoCookies, kRevocation, kNoRedirects, {kOptionReceiveResponseTimeout, UINT32_MAX - 1}}},
  };
  for (const auto& c : cases) {
    FaultInjectingWinHttp api(SystemApi());
    Text cookies = c.cookies;
    HttpRequest({.url = Url("/o"),
                 .cookies = &cookies,
                 .noRedirect = c.noRedirect,
                 .deadlineSeconds = c.deadline},
                api);
    // Compared as a whole sequence, so an extra option or a changed order fails the case.
    EXPECT_EQ(api.options, c.options) << c.cookies << " " << c.noRedirect;
  }
}

// Servers that never stop: each exchange ends by its deadline or its size
// limit, with the failure's message, however the server misbehaves.
TEST(HttpRequestHostileServerTest, TheDeadlineAndTheSizeLimitEndEveryExchange) {
  // A status line and one header, left open so each case can go on with more headers or with the
  // blank line.
  const std::string kHeaders = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
  // Each server sends `opening`, then `piece` after each pause. Under a 1 s deadline, a 30 s phase
  // limit and a 1 MiB cap, a stall before or during the headers gives 712, and one during the body
  // gives 713.
  static const struct {
    const char* what;
    std::string opening, piece;
    int pauseMs;
    const char* status;
  } cases[] = {
      {"silent after the request", "", "", 60000, "712 服务器未响应!"},
      {"headers a byte at a time", kHeaders + "X-Drip: ", "a", 100, "712 服务器未响应!"},
      {"body a byte at a time", kHeaders + "Content-Length: 1000000\r\n\r\n", "a", 100,
       "713 读取数据失败!"},
      {"endless body", kHeaders + "Connection: close\r\n\r\n", std::string(65536, 'x'), 0,
       "713 读取数据失败!"},
      {"huge answer", kHeaders + "Content-Length: 1073741824\r\n\r\n", std::string(65536, 'x'), 0,
       "713 读取数据失败!"},
  };
  for (const auto& c : cases) {
    RawServer server(c.opening, c.piece, milliseconds(c.pauseMs));
    ASSERT_NE(server.Start(), 0);
    Text status, cookies = "a=1";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HttpRequest({.url = server.Origin() + "/",
                           .cookies = &cookies,
                           .timeoutSeconds = 30,
                           .statusText = &status,
                           .deadlineSeconds = 1,
                           .maxResponseBytes = 1 << 20}),
              "")
        << c.what;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(status, codepage::SystemText(c.status)) << c.what;
    // A failed exchange leaves the caller's cookies as they were.
    EXPECT_EQ(cookies, "a=1") << c.what;
    // The deadline, not the 30 s time-out, with room for a slow machine.
    EXPECT_LT(elapsed, std::chrono::seconds(15)) << c.what;
    if (c.pauseMs == 0) {  // cut at the limit, not read to the end
      // For the endless and huge answers, the client stops at its 1 MiB limit, so the server's
      // writes stay far below 64 MiB.
      EXPECT_LT(server.BytesWritten(), 64u << 20) << c.what;
    }
  }
}

TEST_F(HttpRequestTest, AnAnswerUpToTheLimitIsTakenWhole) {
  // The limit is inclusive: a body of exactly the limit is taken, and one byte more gives an empty
  // result.
  static const struct {
    std::size_t size, limit;
    bool taken;
  } cases[] = {
      {10, 10, true}, {11, 10, false}, {3 << 20, 3 << 20, true}, {3 << 20, 1 << 20, false}};
  for (const auto& c : cases) {
    const Text result = HttpRequest(
        {.url = Url("/sized?n=" + std::to_string(c.size)), .maxResponseBytes = c.limit});
    EXPECT_EQ(result.size(), c.taken ? c.size : 0u) << c.size << " / " << c.limit;
  }
}

TEST_F(HttpRequestTest, RunningOutOfMemoryIsAFailedRequest) {
  FaultInjectingWinHttp api(winhttp::SystemApi());
  // Each read reports exhausted memory. This must end as a failed read, 713, with the cookies
  // untouched.
  api.readsExhaustMemory = true;
  Text status, cookies = "a=1";
  EXPECT_EQ(HttpRequest({.url = Url("/cookies"), .cookies = &cookies, .statusText = &status}, api),
            "");
  EXPECT_EQ(status, codepage::SystemText("713 读取数据失败!"));
  EXPECT_EQ(cookies, "a=1");
  // Three closes are counted: the handles are still closed after the failed read.
  EXPECT_EQ(api.closed, 3);
}

TEST_F(HttpRequestTest, EachRefusedCallGivesItsMessageAndClosesItsHandles) {
  // Each case fails one named transport call. Credentials are given so that the credentials call
  // is reached. Each failure leaves cookies, responseCookies and the body bytes as they were.
  static const struct {
    const char* call;
    const char* message;
  } cases[] = {
      {"WinHttpCheckPlatform", "700 当前系统不支持WinHttp服务!"},
      {"WinHttpCrackUrl", "701 解析URL地址失败!"},
      {"WinHttpOpen", "702 创建WinHttp会话失败!"},
      {"WinHttpSetTimeouts", "705 设置超时时间失败!"},
      {"WinHttpConnect", "703 创建WinHttp连接失败!"},
      {"WinHttpOpenRequest", "704 创建WinHttp请求失败!"},
      {"WinHttpSetCredentials", "707 设置代理凭证失败!"},
      {"WinHttpSetOption", "708 禁止自动设置Cookies失败!"},
      {"WinHttpAddRequestHeaders", "710 设置协议头失败!"},
      {"WinHttpSendRequest", "711 发送请求失败!"},
      {"WinHttpReceiveResponse", "712 服务器未响应!"},
  };
  for (const auto& c : cases) {
    FaultInjectingWinHttp api(winhttp::SystemApi());
    api.failCall = c.call;
    Text status, cookies = "a=1", responseCookies = "kept";
    Bytes bytes = {7};
    EXPECT_EQ(HttpRequest({.url = Url("/f"),
                           .cookies = &cookies,
                           .responseCookies = &responseCookies,
                           .serverUser = "u",
                           .serverPassword = "p",
                           .statusText = &status,
                           .responseBytes = &bytes},
                          api),
              "")
        << c.call;
    EXPECT_EQ(status, codepage::SystemText(c.message)) << c.call;
    EXPECT_EQ(cookies, "a=1") << c.call;
    EXPECT_EQ(responseCookies, "kept") << c.call;
    EXPECT_EQ(bytes, Bytes{7}) << c.call;
  }
  // The redirect option is the second option call.
  FaultInjectingWinHttp api(winhttp::SystemApi());
  Text status;
  api.failCall = "WinHttpSetOption";
  // Without credentials, a failed option call still gives 708.
  HttpRequest({.url = Url("/f"), .statusText = &status}, api);
  EXPECT_EQ(status, codepage::SystemText("708 禁止自动设置Cookies失败!"));
}

TEST_F(HttpRequestTest, AFailedReadKeepsThePartialBody) {
  const std::string whole = LongBody();
  FaultInjectingWinHttp api(winhttp::SystemApi());
  // One read succeeds and then reads fail. The 4 MiB body needs several reads, so the result is a
  // proper prefix of it.
  api.readsBeforeFailure = 1;
  Text status;
  Bytes bytes = {9};
  const Text result =
      HttpRequest({.url = Url("/long"), .statusText = &status, .responseBytes = &bytes}, api);
  // What came before the failed read is the answer.
  ASSERT_FALSE(bytes.empty());
  EXPECT_LT(bytes.size(), whole.size());
  // ToText turns the bytes into Text; the kept bytes are exactly the start of the body.
  EXPECT_EQ(ToText(bytes), whole.substr(0, bytes.size()));
  EXPECT_EQ(result, ToText(bytes));
  // The status line replaces the read failure's message.
  EXPECT_EQ(status, "200 OK");

  // When the headers cannot be read either, the 713 message stays.
  FaultInjectingWinHttp noHeaders(winhttp::SystemApi());
  noHeaders.readsBeforeFailure = 0;
  // Reading the body and reading the headers both fail. With no status line to replace it, the 713
  // message stays and the result is empty.
  noHeaders.failCall = "WinHttpQueryHeaders";
  Text cookies = "a=1";
  EXPECT_EQ(HttpRequest({.url = Url("/cookies"),
                         .cookies = &cookies,
                         .statusText = &status,
                         .responseBytes = &bytes},
                        noHeaders),
            "");
  EXPECT_EQ(status, codepage::SystemText("713 读取数据失败!"));
  EXPECT_EQ(cookies, "a=1");
}

TEST_F(HttpRequestTest, IgnoresTheEnvironmentsProxies) {
  LoopbackServer trap;
  trap.server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("via the environment's proxy", "text/plain");
  });
  ASSERT_NE(trap.Start(), 0);
  // Sets environment variables for this test only; they are restored when it ends.
  qp::testing::ScopedEnvironment environment;
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
    environment.Set(name, trap.Origin());
  environment.Unset("NO_PROXY");
  environment.Unset("no_proxy");
  // Every proxy variable points at the trap, yet the request goes straight to the server.
  EXPECT_EQ(HttpRequest({.url = Url("/direct")}), "GET /direct");

  // A proxy given by name is used, alone or in a list by scheme, for the
  // scheme the list names.
  const std::string at = "127.0.0.1:" + std::to_string(trap.port());
  // A proxy alone is used, and so is a list by scheme whose http entry names it. Entries may be
  // separated by ; or by a space. An https-only entry leaves the http request direct.
  static const struct {
    const char* proxy;  // PROXY stands for the trap's host:port
    bool used;
  } cases[] = {
      {"PROXY", true},
      {"http=PROXY", true},
      {"http=PROXY;https=127.0.0.1:1", true},
      {"https=127.0.0.1:1 http=PROXY", true},
      {"https=PROXY", false},
  };
  for (const auto& c : cases) {
    std::string proxy = c.proxy;
    proxy.replace(proxy.find("PROXY"), 5, at);
    EXPECT_EQ(HttpRequest({.url = Url("/direct"), .proxy = proxy}),
              c.used ? "via the environment's proxy" : "GET /direct")
        << c.proxy;
  }
}

TEST(HttpRequestTlsTest, VerifiesTheServersCertificate) {
  const auto& certs = Certificates();
  ASSERT_TRUE(certs.ok);
  // A transport that also trusts the test CA's certificate from the file; the system transport
  // does not.
  auto trusting = winhttp::NewSystemApiTrusting(certs.caFile);
  // Only a certificate from a trusted issuer that names the host passes. An unknown issuer or a
  // wrong host name fails the send with 711 and an empty result.
  static const struct {
    const char* name;
    bool wrongHost;
    bool trustTestCa;
    const char* result;
    const char* status;
  } cases[] = {
      {"trusted", false, true, "secure", "200 OK"},
      {"unknown issuer", false, false, "", "711 发送请求失败!"},
      {"wrong host name", true, true, "", "711 发送请求失败!"},
  };
  for (const auto& c : cases) {
    // Served over TLS with either the matching certificate or one made for another host name.
    LoopbackServer s(c.wrongHost ? certs.wrongHostCert : certs.serverCert,
                     c.wrongHost ? certs.wrongHostKey : certs.serverKey);
    s.server().Get("/s", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("secure", "text/plain");
    });
    ASSERT_NE(s.Start(), 0);
    Text status;
    winhttp::Api& api = c.trustTestCa ? *trusting : winhttp::SystemApi();
    EXPECT_EQ(HttpRequest({.url = s.Origin("https") + "/s", .statusText = &status}, api), c.result)
        << c.name;
    EXPECT_EQ(status, codepage::SystemText(c.status)) << c.name;
  }
}

}  // namespace
}  // namespace qp::http
