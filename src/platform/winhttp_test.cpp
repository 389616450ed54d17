// The WinHTTP-shaped transport against real servers on loopback.

#include "platform/winhttp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.h"
#include "platform/codepage.h"
#include "raw_server.h"
#include "test_certificates.h"

namespace qp::winhttp {
namespace {

using qp::testing::Certificates;
using qp::testing::LoopbackServer;
using qp::testing::RawServer;

// Converts the UTF-8 strings the tests write into the UTF-16 that every transport call takes.
std::u16string Wide(const std::string& utf8) {
  return codepage::ToUtf16(utf8, codepage::kUtf8);
}

// One exchange, made with the calls in the order the HTTP client makes them.
struct Exchange {
  // Split by WinHttpCrackUrl into host, port, path and query, so it must carry a scheme WinHTTP
  // knows.
  std::string url = "";
  std::string method = "GET";
  // Handed to WinHttpAddRequestHeaders even when empty, which the transport must accept as adding
  // nothing.
  std::string headers = "";  // CR LF separated
  std::string body = "";
  // A non-empty list switches WinHttpOpen from no-proxy access to named-proxy access.
  std::string proxy = "";  // a WinHTTP proxy list; "" for none
  // The two flags are ORed into one kOptionDisableFeature value, and the option is set only when
  // at least one of them is true.
  bool disableCookies = false;
  bool disableRedirects = false;
  // Given to all four timeouts of the session (resolve, connect, send, receive), which the connect
  // and request handles inherit.
  int timeoutMs = 5000;
  // An empty user skips WinHttpSetCredentials for that target; a non-empty one is sent with the
  // Basic scheme.
  std::string serverUser = "", serverPassword = "", proxyUser = "", proxyPassword = "";
  // When not 0, WinHttpSendRequest carries the first `sentFirst` bytes of the
  // body and announces the rest, which goes in WinHttpWriteData pieces of
  // this size.
  std::size_t pieceSize = 0;
  // Read only when pieceSize is not 0 and must not exceed the body's size. Example: body 10,
  // sentFirst 4, pieceSize 3 sends 4 bytes with the request, then writes pieces of 3 and 3.
  std::size_t sentFirst = 0;
  // Left at 0, the option is not set at all and only the receive timeout from timeoutMs applies.
  std::uint32_t responseTimeoutMs = 0;  // kOptionReceiveResponseTimeout when set
};

// failedAt tells a test at which step the exchange stopped, and error holds the reason for that
// step.
struct Outcome {
  std::string failedAt;  // the call that failed, "" when all succeeded
  std::uint32_t error = 0;
  std::string headers;  // the raw header block
  std::string body;
};

// Declaring session, connect and request in that order means that returning from any step closes
// the request first and the session last.
Outcome Perform(Api& api, const Exchange& x) {
  Outcome out;
  // The error is read inside the return expression, before the handles close on the way out, so it
  // belongs to the call that failed.
  auto fail = [&](const char* call) {
    out.failedAt = call;
    out.error = api.GetLastError();
    return out;
  };
  // The length is passed in characters, so WinHttpCrackUrl does not need the terminator.
  const std::u16string url = Wide(x.url);
  UrlComponents parts;
  // Host, path and query are asked for. Scheme, user and password stay at 0 and are not reported,
  // while nScheme and port come back in any case.
  parts.hostNameLength = parts.urlPathLength = parts.extraInfoLength = kWantPart;
  if (!api.WinHttpCrackUrl(url.c_str(), static_cast<std::uint32_t>(url.size()), 0, &parts))
    return fail("crack");
  // The parts point into `url` and are copied here, so later steps don't depend on that buffer.
  const std::u16string host(parts.hostName, parts.hostNameLength);
  std::u16string object(parts.urlPath, parts.urlPathLength);
  // The path and the query make up the request target. Example: ".../a/b?x=1" gives "/a/b" plus
  // "?x=1", which the echo test expects back as "/a/b?x=1".
  object.append(parts.extraInfo, parts.extraInfoLength);
  // The scheme matters only to WinHttpOpenRequest, through kFlagSecure; the connect handle carries
  // no scheme.
  const bool secure = parts.nScheme == kSchemeHttps;

  const std::u16string proxy = Wide(x.proxy);
  // With no proxy the name goes as null. A named proxy given an empty name makes WinHttpOpen fail,
  // as HandlesAreCheckedBeforeUse shows.
  Handle session(
      api, api.WinHttpOpen(nullptr, x.proxy.empty() ? kAccessTypeNoProxy : kAccessTypeNamedProxy,
                           x.proxy.empty() ? nullptr : proxy.c_str(), nullptr, 0));
  if (!session)
    return fail("open");
  // The timeouts go on the session so that the connect and request handles opened afterwards
  // inherit them.
  if (!api.WinHttpSetTimeouts(session.get(), x.timeoutMs, x.timeoutMs, x.timeoutMs, x.timeoutMs))
    return fail("timeouts");
  // The cracked port is always set, taking the scheme's default when the URL names none.
  Handle connect(api, api.WinHttpConnect(session.get(), host.c_str(), parts.port, 0));
  if (!connect)
    return fail("connect");
  const std::u16string method = Wide(x.method);
  Handle request(api, api.WinHttpOpenRequest(connect.get(), method.c_str(), object.c_str(), nullptr,
                                             nullptr, nullptr, secure ? kFlagSecure : 0));
  if (!request)
    return fail("request");
  // Counts as success without a call when the user is empty, so an exchange without credentials
  // sets none.
  auto credentials = [&](std::uint32_t target, const std::string& user, const std::string& pw) {
    const std::u16string u = Wide(user), p = Wide(pw);
    return user.empty() || api.WinHttpSetCredentials(request.get(), target, kAuthSchemeBasic,
                                                     u.c_str(), p.c_str(), nullptr);
  };
  // Server credentials come first, then proxy credentials. A failure in either one is reported as
  // "credentials".
  if (!credentials(kAuthTargetServer, x.serverUser, x.serverPassword) ||
      !credentials(kAuthTargetProxy, x.proxyUser, x.proxyPassword))
    return fail("credentials");
  // Example: both flags set gives kDisableCookies | kDisableRedirects = 1 | 2 = 3.
  const std::uint32_t disabled =
      (x.disableCookies ? kDisableCookies : 0) | (x.disableRedirects ? kDisableRedirects : 0);
  if (disabled &&
      !api.WinHttpSetOption(request.get(), kOptionDisableFeature, &disabled, sizeof disabled))
    return fail("option");
  // The address of the 4-byte field is passed, as this option's flag-set value requires.
  if (x.responseTimeoutMs &&
      !api.WinHttpSetOption(request.get(), kOptionReceiveResponseTimeout, &x.responseTimeoutMs,
                            sizeof x.responseTimeoutMs))
    return fail("option");
  // The length is given in characters, not bytes; an empty string adds no header.
  const std::u16string headers = Wide(x.headers);
  if (!api.WinHttpAddRequestHeaders(request.get(), headers.c_str(),
                                    static_cast<std::uint32_t>(headers.size()), kAddReqFlagAdd))
    return fail("headers");
  // The largest body these tests send is 24 MiB, far within 32 bits.
  const auto size = static_cast<std::uint32_t>(x.body.size());
  // Without pieces the whole body is sent with the request. Example: 10 bytes with sentFirst 4 and
  // pieces gives first = 4, while size still announces 10.
  const auto first = x.pieceSize ? static_cast<std::uint32_t>(x.sentFirst) : size;
  // x.body must outlive WinHttpReceiveResponse, since the transport reads the first bytes from it
  // while they go out; x lives through all of Perform.
  if (!api.WinHttpSendRequest(request.get(), nullptr, 0, x.body.data(), first, size, 0))
    return fail("send");
  // When first already equals the body's size, the loop never runs. Example: 10/4/3 writes at 4
  // and at 7, and stops at 10.
  for (std::size_t at = first; at < x.body.size(); at += x.pieceSize) {
    // The last piece is cut down to what remains, so the total never exceeds what
    // WinHttpSendRequest announced.
    const auto piece = static_cast<std::uint32_t>(std::min(x.pieceSize, x.body.size() - at));
    // Preset to a value no piece here has, so a call that leaves `written` alone shows up as a
    // short write.
    std::uint32_t written = 99;
    if (!api.WinHttpWriteData(request.get(), x.body.data() + at, piece, &written))
      return fail("write");
    if (written != piece)
      return fail("short write");
  }
  // Comes only after every announced byte is written; called earlier, it fails with
  // kErrorIncorrectHandleState.
  if (!api.WinHttpReceiveResponse(request.get(), nullptr))
    return fail("receive");

  // A query with no buffer asks for the size. The expected failure is kErrorInsufficientBuffer,
  // and any other failure ends the exchange.
  std::uint32_t bytes = 0;
  if (!api.WinHttpQueryHeaders(request.get(), kQueryRawHeadersCrlf, nullptr, nullptr, &bytes,
                               nullptr) &&
      api.GetLastError() != kErrorInsufficientBuffer)
    return fail("query size");
  // bytes includes the terminator, so bytes / 2 characters hold the block and its terminator.
  std::u16string block(bytes / 2, u'\0');
  if (!api.WinHttpQueryHeaders(request.get(), kQueryRawHeadersCrlf, nullptr, block.data(), &bytes,
                               nullptr))
    return fail("query");
  // On success bytes counts the characters written without the terminator, so this drops the spare
  // slot.
  block.resize(bytes / 2);
  out.headers = codepage::FromUtf16(block, codepage::kUtf8);

  // A count of 0 available ends the body. Each read may return fewer bytes than asked, so only
  // `read` bytes are kept.
  for (;;) {
    std::uint32_t available = 0;
    if (!api.WinHttpQueryDataAvailable(request.get(), &available))
      return fail("available");
    if (available == 0)
      break;
    std::string chunk(available, '\0');
    std::uint32_t read = 0;
    if (!api.WinHttpReadData(request.get(), chunk.data(), available, &read))
      return fail("read");
    out.body.append(chunk, 0, read);
  }
  return out;
}

// What the server saw of the requests it got.
struct Seen {
  // Record runs in the server's request handlers while the test reads from its own thread, so each
  // member locks.
  std::mutex mutex;
  // Parallel vectors in arrival order. Index i is the i-th request any server recording into this
  // Seen received during the test.
  std::vector<std::string> methods, targets, bodies;
  std::vector<httplib::Headers> headers;

  void Record(const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(mutex);
    methods.push_back(req.method);
    targets.push_back(req.target);
    bodies.push_back(req.body);
    headers.push_back(req.headers);
  }
  // Returns "(no request)" when fewer than i + 1 requests arrived and "(absent)" when the header
  // is missing. Repeated values are joined, as in "a | b".
  std::string Header(std::size_t i, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    if (i >= headers.size())
      return "(no request)";
    auto range = headers[i].equal_range(name);
    std::string joined;
    for (auto it = range.first; it != range.second; ++it)
      joined += (joined.empty() ? "" : " | ") + it->second;
    return range.first == range.second ? "(absent)" : joined;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return methods.size();
  }
};

// Each test opens fresh loopback servers. seen_ is shared by every server set up with ServeEcho,
// so its indices count across servers.
class WinHttpTest : public ::testing::Test {
 protected:
  // Every method on every path answers with what it got.
  void ServeEcho(LoopbackServer& s) {
    // The answer is method, target and body with a space between each, so a GET of "/m" with no
    // body echoes "GET /m ".
    auto echo = [this](const httplib::Request& req, httplib::Response& res) {
      seen_.Record(req);
      res.set_header("X-Final", "1");
      res.set_content(req.method + " " + req.target + " " + req.body, "text/plain");
    };
    // Registering ".*" for each method sends every path to the same handler.
    s.server().Get(".*", echo).Post(".*", echo).Put(".*", echo).Delete(".*", echo);
    s.server().Options(".*", echo).Patch(".*", echo);
  }

  Api& api_ = SystemApi();
  Seen seen_;
};

TEST_F(WinHttpTest, ExchangesAndShowsTheRawHeaderBlock) {
  LoopbackServer s;
  ServeEcho(s);
  ASSERT_NE(s.Start(), 0);
  // Only the URL and one added header are set; everything else keeps Exchange's defaults.
  Outcome out = Perform(api_, {.url = s.Origin() + "/a/b?x=1", .headers = "X-Mine: 1"});
  ASSERT_EQ(out.failedAt, "") << out.error;
  // The trailing space is the empty body's place in the echo.
  EXPECT_EQ(out.body, "GET /a/b?x=1 ");
  // The raw block starts with the status line and ends with the blank line that closes the
  // headers.
  EXPECT_TRUE(out.headers.starts_with("HTTP/1.1 200 OK\r\n")) << out.headers;
  EXPECT_TRUE(out.headers.ends_with("\r\n\r\n")) << out.headers;
  EXPECT_NE(out.headers.find("\r\nX-Final: 1\r\n"), std::string::npos) << out.headers;
  // Only what the caller gave travels; libcurl's own defaults stay home.
  EXPECT_EQ(seen_.Header(0, "X-Mine"), "1");
  // None of these was given by the caller, so none may reach the server.
  for (const char* name : {"Accept", "User-Agent", "Content-Type", "Expect", "Cookie"})
    EXPECT_EQ(seen_.Header(0, name), "(absent)") << name;
}

TEST_F(WinHttpTest, SendsEachMethodWithItsBody) {
  LoopbackServer s;
  ServeEcho(s);
  ASSERT_NE(s.Start(), 0);
  static const struct {
    const char* method;
    const char* body;
    const char* expectedBody;
    const char* contentLength;
  } cases[] = {
      {"GET", "", "GET /m ", "(absent)"},
      // The test server reads no GET body; its length shows it went out.
      {"GET", "q=1", "GET /m ", "3"},
      {"POST", "a=1", "POST /m a=1", "3"},
      {"POST", "", "POST /m ", "0"},
      {"PUT", "data", "PUT /m data", "4"},
      {"DELETE", "", "DELETE /m ", "(absent)"},
      {"OPTIONS", "", "OPTIONS /m ", "(absent)"},
      {"HEAD", "", "", "(absent)"},
  };
  // Each case makes exactly one request, so index i in seen_ is that case's request.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    Outcome out = Perform(api_, {.url = s.Origin() + "/m", .method = c.method, .body = c.body});
    ASSERT_EQ(out.failedAt, "") << c.method << " " << out.error;
    EXPECT_EQ(out.body, c.expectedBody) << c.method;
    // A bodyless GET, DELETE, OPTIONS or HEAD carries no Content-Length, while an empty POST
    // announces "0".
    EXPECT_EQ(seen_.Header(i, "Content-Length"), c.contentLength) << c.method << " " << c.body;
  }
}

TEST_F(WinHttpTest, DisabledRedirectsShowTheRedirectItself) {
  LoopbackServer s;
  s.server().Get("/start", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/final", 302);
    res.set_content("moved", "text/plain");
  });
  ASSERT_NE(s.Start(), 0);
  // With redirects off, the 302 and its body are the result, and /final is never fetched.
  Outcome out = Perform(api_, {.url = s.Origin() + "/start", .disableRedirects = true});
  ASSERT_EQ(out.failedAt, "") << out.error;
  EXPECT_TRUE(out.headers.starts_with("HTTP/1.1 302 Found\r\n")) << out.headers;
  EXPECT_NE(out.headers.find("Location: /final\r\n"), std::string::npos) << out.headers;
  EXPECT_EQ(out.body, "moved");
}

TEST_F(WinHttpTest, SendsBasicCredentialsToServerAndProxy) {
  LoopbackServer s;
  ServeEcho(s);
  ASSERT_NE(s.Start(), 0);
  // The proxy is an ordinary server that answers the absolute-form request
  // itself.
  LoopbackServer proxy;
  ServeEcho(proxy);
  ASSERT_NE(proxy.Start(), 0);

  Outcome direct =
      Perform(api_, {.url = s.Origin() + "/c", .serverUser = "user", .serverPassword = "pa:ss"});
  ASSERT_EQ(direct.failedAt, "") << direct.error;
  // Request 0 is the direct one; the server credentials travel as an Authorization header.
  EXPECT_EQ(seen_.Header(0, "Authorization"), "Basic dXNlcjpwYTpzcw==");

  // The "http=" entry names a proxy for the http scheme alone.
  const std::string proxyName = "http=127.0.0.1:" + std::to_string(proxy.port());
  Outcome proxied = Perform(
      api_,
      {.url = s.Origin() + "/c", .proxy = proxyName, .proxyUser = "pu", .proxyPassword = "pp"});
  ASSERT_EQ(proxied.failedAt, "") << proxied.error;
  // The proxy echoes the absolute-form target, origin plus path, which shows the request went
  // through it.
  EXPECT_EQ(proxied.body, "GET " + s.Origin() + "/c ");
  // Request 1 is the proxied one, recorded by the proxy server through the shared seen_.
  EXPECT_EQ(seen_.Header(1, "Proxy-Authorization"), "Basic cHU6cHA=");
}

// Every usual proxy variable points at the trap, so an answer from it would show the environment
// was read.
TEST_F(WinHttpTest, NeverConsultsTheEnvironmentsProxies) {
  LoopbackServer s;
  ServeEcho(s);
  ASSERT_NE(s.Start(), 0);
  // A proxy that would answer differently, were it asked.
  LoopbackServer trap;
  trap.server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("via the environment's proxy", "text/plain");
  });
  ASSERT_NE(trap.Start(), 0);
  const std::string trapUrl = trap.Origin();
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
    setenv(name, trapUrl.c_str(), 1);
  // An empty NO_PROXY exempts no host from those variables.
  setenv("NO_PROXY", "", 1);

  Outcome out = Perform(api_, {.url = s.Origin() + "/direct"});
  ASSERT_EQ(out.failedAt, "") << out.error;
  EXPECT_EQ(out.body, "GET /direct ");

  // A named proxy for HTTP only leaves an HTTPS request direct.
  LoopbackServer tls(Certificates().serverCert, Certificates().serverKey);
  ServeEcho(tls);
  ASSERT_NE(tls.Start(), 0);
  // A transport that also trusts the test CA, needed for the loopback TLS server.
  auto trusting = NewSystemApiTrusting(Certificates().caFile);
  // The list names a proxy for http alone, so this https request must go direct and reach the echo
  // server, not the trap.
  Outcome https = Perform(*trusting, {.url = tls.Origin("https") + "/direct",
                                      .proxy = "http=127.0.0.1:" + std::to_string(trap.port())});
  ASSERT_EQ(https.failedAt, "") << https.error;
  EXPECT_EQ(https.body, "GET /direct ");
}

TEST_F(WinHttpTest, VerifiesCertificatesAndNamesWhyOneIsRefused) {
  ASSERT_TRUE(Certificates().ok);
  static const struct {
    const char* name;
    bool trustTestCa;
    bool wrongHost;
    bool untrusted;
    std::uint32_t error;  // 0: the exchange goes through
  } cases[] = {
      {"test CA trusted", true, false, false, 0},
      {"test CA not trusted", false, false, false, kErrorSecureInvalidCa},
      {"wrong host name", true, true, false, kErrorSecureCertCnInvalid},
      {"self-signed", true, false, true, kErrorSecureInvalidCa},
  };
  // Each case gets its own server with the certificate and key it names.
  for (const auto& c : cases) {
    const auto& certs = Certificates();
    LoopbackServer s(c.wrongHost   ? certs.wrongHostCert
                     : c.untrusted ? certs.untrustedCert
                                   : certs.serverCert,
                     c.wrongHost   ? certs.wrongHostKey
                     : c.untrusted ? certs.untrustedKey
                                   : certs.serverKey);
    ServeEcho(s);
    ASSERT_NE(s.Start(), 0);
    auto trusting = NewSystemApiTrusting(certs.caFile);
    // The system transport alone does not trust the test CA, which is how the "not trusted" case
    // is made.
    Api& api = c.trustTestCa ? *trusting : SystemApi();
    Outcome out = Perform(api, {.url = s.Origin("https") + "/tls"});
    if (c.error == 0) {
      EXPECT_EQ(out.failedAt, "") << c.name << " " << out.error;
      EXPECT_EQ(out.body, "GET /tls ") << c.name;
    } else {
      // A refused certificate fails WinHttpSendRequest, and the error names the reason rather than
      // a generic secure failure.
      EXPECT_EQ(out.failedAt, "send") << c.name;
      EXPECT_EQ(out.error, c.error) << c.name;
    }
  }
}

// A handshake that fails is no refused certificate: a server that offers
// only TLS 1.0, which we no longer take, and one that does not speak TLS.
TEST_F(WinHttpTest, AFailedHandshakeIsNotReadAsARefusedCertificate) {
  ASSERT_TRUE(Certificates().ok);
  auto trusting = NewSystemApiTrusting(Certificates().caFile);

  LoopbackServer old(Certificates().serverCert, Certificates().serverKey);
  // The cast reaches the OpenSSL context of the TLS server. Security level 0 and the cipher list
  // let old ciphers through, and min and max pin the protocol to TLS 1.0.
  SSL_CTX* context = static_cast<httplib::SSLServer&>(old.server()).ssl_context();
  SSL_CTX_set_security_level(context, 0);
  SSL_CTX_set_cipher_list(context, "DEFAULT@SECLEVEL=0");
  SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
  SSL_CTX_set_max_proto_version(context, TLS1_VERSION);
  ServeEcho(old);
  ASSERT_NE(old.Start(), 0);

  // A server that speaks plain HTTP, so a TLS handshake with it can't succeed.
  RawServer plain("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", "",
                  std::chrono::milliseconds(60000));
  ASSERT_NE(plain.Start(), 0);

  static const struct {
    const char* name;
    std::string origin;
  } cases[] = {
      {"TLS 1.0 only", old.Origin("https")},
      {"not TLS", "https" + plain.Origin().substr(4)},
  };
  for (const auto& c : cases) {
    Outcome out = Perform(*trusting, {.url = c.origin + "/tls"});
    EXPECT_EQ(out.failedAt, "send") << c.name;
    // Both cases must report kErrorSecureChannelError, not one of the certificate codes.
    EXPECT_EQ(out.error, kErrorSecureChannelError) << c.name;
  }
  // Only `old` echoes, and no request may reach it when the handshake fails.
  EXPECT_EQ(seen_.Count(), 0u);
}

// The port came from a server now stopped, so nothing listens on it and the connect fails inside
// WinHttpSendRequest.
TEST_F(WinHttpTest, UnreachablePortFailsTheSend) {
  LoopbackServer s;
  ASSERT_NE(s.Start(), 0);
  const std::string origin = s.Origin();
  s.Stop();
  Outcome out = Perform(api_, {.url = origin + "/"});
  EXPECT_EQ(out.failedAt, "send");
  EXPECT_EQ(out.error, kErrorCannotConnect);
}

// The 1 s limit applies to each silent gap, not to the whole exchange.
TEST_F(WinHttpTest, TimeoutsCountIdleTimeOnly) {
  LoopbackServer s;
  // Headers, a few bytes, then nothing.
  s.server().Get("/stall-body", [&s](const httplib::Request&, httplib::Response& res) {
    // Announces 100 bytes, writes 4, then goes silent, so the headers arrive and the body stalls.
    res.set_content_provider(100, "text/plain", [&s](size_t, size_t, httplib::DataSink& sink) {
      sink.write("part", 4);
      s.Stall(20000);
      return false;
    });
  });
  s.server().Get("/stall-headers", [&s](const httplib::Request&, httplib::Response& res) {
    s.Stall(20000);
    res.set_content("late", "text/plain");
  });
  // Slower than the limit in total, but never idle that long.
  s.server().Get("/trickle", [&s](const httplib::Request&, httplib::Response& res) {
    // Each call waits 300 ms and then writes 2 bytes; four calls reach offset 8. About 1.2 s in
    // total, beyond the 1 s limit, yet never idle for 1 s.
    res.set_chunked_content_provider("text/plain", [&s](size_t offset, httplib::DataSink& sink) {
      if (offset >= 8) {
        sink.done();
        return true;
      }
      s.Stall(300);
      sink.write("ab", 2);
      return true;
    });
  });
  ASSERT_NE(s.Start(), 0);

  static const struct {
    const char* path;
    const char* failedAt;
    const char* body;
  } cases[] = {
      {"/stall-body", "available", ""},
      {"/stall-headers", "receive", ""},
      {"/trickle", "", "abababab"},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    // The 1000 ms goes to all four timeouts.
    Outcome out = Perform(api_, {.url = s.Origin() + c.path, .timeoutMs = 1000});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(out.failedAt, c.failedAt) << c.path;
    if (*c.failedAt) {
      EXPECT_EQ(out.error, kErrorTimeout) << c.path;
      // Not before the limit, and far from the 20 s stall even on a slow machine.
      EXPECT_GE(elapsed, std::chrono::milliseconds(900)) << c.path;
      EXPECT_LT(elapsed, std::chrono::milliseconds(15000)) << c.path;
    } else {
      EXPECT_EQ(out.body, c.body) << c.path;
    }
  }
}

TEST_F(WinHttpTest, StreamsLargeBodiesBothWays) {
  LoopbackServer s;
  // 24 MiB, or 25,165,824 bytes, in each direction.
  const std::size_t size = 24 << 20;
  s.server().Post("/upload", [](const httplib::Request& req, httplib::Response& res) {
    std::size_t sum = 0;
    // The length plus a byte sum lets the echo show the upload arrived whole without sending it
    // back.
    for (unsigned char c : req.body)
      sum += c;
    res.set_content(std::to_string(req.body.size()) + " " + std::to_string(sum), "text/plain");
  });
  s.server().Get("/download", [size](const httplib::Request&, httplib::Response& res) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
      body[i] = static_cast<char>(i * 7);
    res.set_content(body, "application/octet-stream");
  });
  ASSERT_NE(s.Start(), 0);

  std::string body(size, '\0');
  std::size_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) {
    body[i] = static_cast<char>(i * 13);
    sum += static_cast<unsigned char>(body[i]);
  }
  Outcome up = Perform(api_, {.url = s.Origin() + "/upload", .method = "POST", .body = body});
  ASSERT_EQ(up.failedAt, "") << up.error;
  EXPECT_EQ(up.body, std::to_string(size) + " " + std::to_string(sum));

  Outcome down = Perform(api_, {.url = s.Origin() + "/download"});
  ASSERT_EQ(down.failedAt, "") << down.error;
  ASSERT_EQ(down.body.size(), size);
  // Samples every 4099th byte. ASSERT stops at the first mismatch instead of reporting millions.
  for (std::size_t i = 0; i < size; i += 4099)
    ASSERT_EQ(down.body[i], static_cast<char>(i * 7)) << "at " << i;
}

TEST_F(WinHttpTest, ABodyWrittenInPiecesArrivesAsOne) {
  LoopbackServer s;
  ServeEcho(s);
  ASSERT_NE(s.Start(), 0);
  // A 3 MiB pattern; each case sends a prefix of it.
  std::string large(3 << 20, '\0');
  for (std::size_t i = 0; i < large.size(); ++i)
    large[i] = static_cast<char>(i * 31 + i / 7);
  static const struct {
    std::size_t size, sentFirst, pieceSize;
  } cases[] = {
      {10, 0, 1},             // every byte its own piece
      {10, 4, 3},             // part with the request, the rest written
      {10, 10, 5},            // all with the request, nothing left to write
      {3 << 20, 0, 1 << 20},  // pieces larger than the transport's own buffer
      {3 << 20, 1000, 65536 + 3},
  };
  for (const auto& c : cases) {
    // Each case takes the first c.size bytes of the pattern.
    const std::string body = large.substr(0, c.size);
    Outcome out = Perform(api_, {.url = s.Origin() + "/up",
                                 .method = "POST",
                                 .body = body,
                                 .pieceSize = c.pieceSize,
                                 .sentFirst = c.sentFirst});
    ASSERT_EQ(out.failedAt, "") << c.size << "/" << c.pieceSize << ": " << out.error;
    EXPECT_TRUE(out.body == "POST /up " + body) << c.size << "/" << c.pieceSize;
    // Count() - 1 is this case's request. Its Content-Length is the whole size announced at send
    // time, not the first piece alone.
    EXPECT_EQ(seen_.Header(seen_.Count() - 1, "Content-Length"), std::to_string(c.size));
  }
}

TEST_F(WinHttpTest, WritingTheBodyKeepsToWhatWasAnnounced) {
  LoopbackServer s;
  ServeEcho(s);
  ASSERT_NE(s.Start(), 0);
  Api& api = SystemApi();
  Handle session(api, api.WinHttpOpen(nullptr, kAccessTypeNoProxy, nullptr, nullptr, 0));
  Handle connect(api, api.WinHttpConnect(session.get(), u"127.0.0.1",
                                         static_cast<std::uint16_t>(s.port()), 0));
  Handle request(
      api, api.WinHttpOpenRequest(connect.get(), u"POST", u"/w", nullptr, nullptr, nullptr, 0));
  // Preset to a value other than 0 so the test can see that a refused write sets `written` to 0.
  std::uint32_t written = 7;
  // Not before the request is sent.
  EXPECT_FALSE(api.WinHttpWriteData(request.get(), "abc", 3, &written));
  EXPECT_EQ(api.GetLastError(), kErrorIncorrectHandleState);
  EXPECT_EQ(written, 0u);
  // One byte goes with the request, and 4 are announced, leaving 3 to write.
  ASSERT_TRUE(api.WinHttpSendRequest(request.get(), nullptr, 0, "a", 1, 4, 0));
  // No response before the whole body, and no more than was announced.
  EXPECT_FALSE(api.WinHttpReceiveResponse(request.get(), nullptr));
  EXPECT_EQ(api.GetLastError(), kErrorIncorrectHandleState);
  // 1 + 4 = 5 would exceed the 4 announced, so the write is refused without sending anything.
  EXPECT_FALSE(api.WinHttpWriteData(request.get(), "bcde", 4, &written));
  EXPECT_EQ(api.GetLastError(), kErrorInvalidParameter);
  // 1 + 3 = 4 completes the body exactly.
  ASSERT_TRUE(api.WinHttpWriteData(request.get(), "bcd", 3, &written));
  EXPECT_EQ(written, 3u);
  ASSERT_TRUE(api.WinHttpReceiveResponse(request.get(), nullptr));
  // Once the response is received, the body is closed to further writes.
  EXPECT_FALSE(api.WinHttpWriteData(request.get(), "e", 1, &written));
  EXPECT_EQ(api.GetLastError(), kErrorIncorrectHandleState);
  std::uint32_t available = 0;
  ASSERT_TRUE(api.WinHttpQueryDataAvailable(request.get(), &available));
  std::string answer(available, '\0');
  std::uint32_t read = 0;
  ASSERT_TRUE(api.WinHttpReadData(request.get(), answer.data(), available, &read));
  // The server saw "a" from the request and "bcd" from the write as one body.
  EXPECT_EQ(answer.substr(0, read), "POST /w abcd");
}

TEST_F(WinHttpTest, ABodyLeftUnfinishedIsNeverTakenAsWhole) {
  LoopbackServer s;
  std::mutex mutex;
  std::vector<std::string> outcomes;
  s.server().Post("/up", [&](const httplib::Request&, httplib::Response& res,
                             const httplib::ContentReader& reader) {
    std::string body;
    // The reader reports whether the whole announced body arrived; a connection closed early gives
    // "cut".
    const bool whole = reader([&](const char* data, std::size_t length) {
      body.append(data, length);
      return true;
    });
    std::lock_guard<std::mutex> lock(mutex);
    outcomes.push_back(whole ? "whole " + body : "cut");
    res.set_content("taken", "text/plain");
  });
  ASSERT_NE(s.Start(), 0);
  {
    Api& api = SystemApi();
    Handle session(api, api.WinHttpOpen(nullptr, kAccessTypeNoProxy, nullptr, nullptr, 0));
    Handle connect(api, api.WinHttpConnect(session.get(), u"127.0.0.1",
                                           static_cast<std::uint16_t>(s.port()), 0));
    Handle request(
        api, api.WinHttpOpenRequest(connect.get(), u"POST", u"/up", nullptr, nullptr, nullptr, 0));
    // 100 bytes are announced and none go with the request.
    ASSERT_TRUE(api.WinHttpSendRequest(request.get(), nullptr, 0, nullptr, 0, 100, 0));
    std::uint32_t written = 0;
    ASSERT_TRUE(api.WinHttpWriteData(request.get(), "half of it", 10, &written));
    // The caller gives up here: the handles close with 90 bytes untold.
  }
  // Polls for up to 200 × 10 ms = 2 s for the server to record its outcome.
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!outcomes.empty())
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard<std::mutex> lock(mutex);
  // Exactly one outcome: the server must have seen the request end short, never a body taken as
  // complete.
  EXPECT_EQ(outcomes, std::vector<std::string>{"cut"});
}

TEST_F(WinHttpTest, TheResponseTimeoutBoundsTheWaitForHeadersAllTold) {
  LoopbackServer s;
  // Silent for longer than the response timeout, though never for as long
  // as the receive timeout.
  s.server().Get("/slow", [&s](const httplib::Request&, httplib::Response& res) {
    // 3000 ms of silence exceeds the 500 ms response timeout but stays well within the 10000 ms
    // receive timeout.
    s.Stall(3000);
    res.set_content("late", "text/plain");
  });
  ASSERT_NE(s.Start(), 0);
  const auto start = std::chrono::steady_clock::now();
  Outcome out =
      Perform(api_, {.url = s.Origin() + "/slow", .timeoutMs = 10000, .responseTimeoutMs = 500});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // A time-out at all is the proof: the late answer would have come well
  // within the receive timeout.
  EXPECT_EQ(out.failedAt, "receive");
  EXPECT_EQ(out.error, kErrorTimeout);
  // Not before the limit, allowing 50 ms of slack for timer granularity.
  EXPECT_GE(elapsed, std::chrono::milliseconds(450));
}

TEST_F(WinHttpTest, RefusesHeaderLinesThatCouldSmuggleOthers) {
  // No colon, an empty name, a space inside the name, a bare LF and a bare CR. Each could break
  // one header line into more.
  static const char* blocks[] = {
      "no colon here", ": no name", "Bad Name: x", "X-A: 1\nX-Injected: 2", "X-A: 1\rX-Injected: 2",
  };
  Api& api = SystemApi();
  Handle session(api, api.WinHttpOpen(nullptr, kAccessTypeNoProxy, nullptr, nullptr, 0));
  // Nothing is sent on this connect, so no server needs to listen on port 80.
  Handle connect(api, api.WinHttpConnect(session.get(), u"127.0.0.1", 80, 0));
  for (const char* block : blocks) {
    Handle request(
        api, api.WinHttpOpenRequest(connect.get(), u"GET", u"/", nullptr, nullptr, nullptr, 0));
    const std::u16string wide = Wide(block);
    // A length of 0xFFFFFFFF means the block ends at its terminator.
    EXPECT_FALSE(
        api.WinHttpAddRequestHeaders(request.get(), wide.c_str(), 0xFFFFFFFF, kAddReqFlagAdd))
        << block;
    EXPECT_EQ(api.GetLastError(), kErrorInvalidParameter) << block;
  }
  // An empty block adds nothing and is no error.
  Handle request(api,
                 api.WinHttpOpenRequest(connect.get(), u"GET", u"/", nullptr, nullptr, nullptr, 0));
  EXPECT_TRUE(api.WinHttpAddRequestHeaders(request.get(), u"", 0xFFFFFFFF, kAddReqFlagAdd));
  // A block of line ends alone also counts as empty.
  EXPECT_TRUE(api.WinHttpAddRequestHeaders(request.get(), u"\r\n\r\n", 0xFFFFFFFF, kAddReqFlagAdd));
}

TEST_F(WinHttpTest, HandlesAreCheckedBeforeUse) {
  Api& api = SystemApi();
  HINTERNET session = api.WinHttpOpen(nullptr, kAccessTypeNoProxy, nullptr, nullptr, 0);
  ASSERT_NE(session, nullptr);
  // A session is no request.
  std::uint32_t available = 0;
  // A request-only call on a session handle fails with the type error, not with an invalid-handle
  // error.
  EXPECT_FALSE(api.WinHttpQueryDataAvailable(session, &available));
  EXPECT_EQ(api.GetLastError(), kErrorIncorrectHandleType);
  EXPECT_TRUE(api.WinHttpCloseHandle(session));
  // A closed handle is gone.
  EXPECT_FALSE(api.WinHttpCloseHandle(session));
  EXPECT_EQ(api.GetLastError(), kErrorInvalidHandle);
  EXPECT_EQ(api.WinHttpConnect(session, u"h", 80, 0), nullptr);
  EXPECT_EQ(api.GetLastError(), kErrorInvalidHandle);
  // A named proxy needs a name; the system's proxy settings are not offered.
  EXPECT_EQ(api.WinHttpOpen(nullptr, kAccessTypeNamedProxy, u"", nullptr, 0), nullptr);
  // Access type 0 is neither of the two types the transport takes.
  EXPECT_EQ(api.WinHttpOpen(nullptr, 0, nullptr, nullptr, 0), nullptr);
  // -2 is neither a limit nor one of the "no limit" values 0 and -1, and the handle is null.
  EXPECT_FALSE(api.WinHttpSetTimeouts(nullptr, -2, 0, 0, 0));
}

TEST_F(WinHttpTest, RequestSettingsCloseOnceItIsSent) {
  LoopbackServer s;
  ServeEcho(s);
  ASSERT_NE(s.Start(), 0);
  Api& api = SystemApi();
  Handle session(api, api.WinHttpOpen(nullptr, kAccessTypeNoProxy, nullptr, nullptr, 0));
  Handle connect(api, api.WinHttpConnect(session.get(), u"127.0.0.1",
                                         static_cast<std::uint16_t>(s.port()), 0));
  Handle request(api,
                 api.WinHttpOpenRequest(connect.get(), u"GET", u"/", nullptr, nullptr, nullptr, 0));
  std::uint32_t available = 0;
  // Before the send there is no response to read from.
  EXPECT_FALSE(api.WinHttpQueryDataAvailable(request.get(), &available));
  EXPECT_EQ(api.GetLastError(), kErrorIncorrectHandleState);
  ASSERT_TRUE(api.WinHttpSendRequest(request.get(), nullptr, 0, nullptr, 0, 0, 0));
  const std::uint32_t value = kDisableRedirects;
  // Once the request is sent, its options can no longer change.
  EXPECT_FALSE(api.WinHttpSetOption(request.get(), kOptionDisableFeature, &value, sizeof value));
  EXPECT_EQ(api.GetLastError(), kErrorIncorrectHandleState);
  // A request is sent at most once.
  EXPECT_FALSE(api.WinHttpSendRequest(request.get(), nullptr, 0, nullptr, 0, 0, 0));
  // Headers can be read only once the response is in.
  std::uint32_t bytes = 0;
  EXPECT_FALSE(api.WinHttpQueryHeaders(request.get(), kQueryRawHeadersCrlf, nullptr, nullptr,
                                       &bytes, nullptr));
  EXPECT_EQ(api.GetLastError(), kErrorIncorrectHandleState);
  ASSERT_TRUE(api.WinHttpReceiveResponse(request.get(), nullptr));
  EXPECT_FALSE(api.WinHttpQueryHeaders(request.get(), kQueryRawHeadersCrlf, nullptr, nullptr,
                                       &bytes, nullptr));
  // After the response, a size query with no buffer fails with kErrorInsufficientBuffer and
  // reports the size needed.
  EXPECT_EQ(api.GetLastError(), kErrorInsufficientBuffer);
  // More than 2 bytes, so the size covers more than a lone terminator.
  EXPECT_GT(bytes, 2u);
}

}  // namespace
}  // namespace qp::winhttp
