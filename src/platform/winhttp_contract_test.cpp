// The transport's contract that every system keeps, against a server that
// builds everywhere: on Linux it meets the libcurl stand-in, under Wine the
// real WinHTTP, so the two can't drift apart where the HTTP client relies on
// them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/codepage.h"
#include "platform/winhttp.h"
#include "scripted_server.h"

namespace qp::winhttp {
namespace {

using qp::testing::ScriptedAnswer;
using qp::testing::ScriptedServer;
using qp::testing::SeenRequest;

struct Reply {
  bool received = false;
  std::uint32_t error = 0;
  std::string headers;
  std::string body;
};

// One request on `connect` with the transport's cookies and redirects off,
// as the HTTP client makes every request.
class Request {
 public:
  Request(Api& api, HINTERNET connect, const char16_t* method, const char16_t* object)
      : api_(api),
        handle_(api.WinHttpOpenRequest(connect, method, object, nullptr, nullptr, nullptr, 0)) {
    const std::uint32_t off = kDisableCookies | kDisableRedirects;
    ok_ = handle_ && api.WinHttpSetOption(handle_, kOptionDisableFeature, &off, sizeof off) &&
          api.WinHttpSetTimeouts(handle_, 30000, 30000, 30000, 30000);
  }
  ~Request() {
    if (owned_ && handle_)
      api_.WinHttpCloseHandle(handle_);
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  HINTERNET get() const { return handle_; }
  // Another thread closes it.
  void GiveAway() { owned_ = false; }

  Reply Exchange(const std::string& body) {
    Reply reply;
    EXPECT_TRUE(ok_);
    const auto size = static_cast<std::uint32_t>(body.size());
    if (!api_.WinHttpSendRequest(handle_, nullptr, 0, size ? body.data() : nullptr, size, size,
                                 0) ||
        !api_.WinHttpReceiveResponse(handle_, nullptr)) {
      reply.error = api_.GetLastError();
      return reply;
    }
    reply.received = true;
    std::uint32_t bytes = 0;
    api_.WinHttpQueryHeaders(handle_, kQueryRawHeadersCrlf, nullptr, nullptr, &bytes, nullptr);
    std::u16string block(bytes / 2 + 1, u'\0');
    bytes = static_cast<std::uint32_t>(block.size() * 2);
    if (api_.WinHttpQueryHeaders(handle_, kQueryRawHeadersCrlf, nullptr, block.data(), &bytes,
                                 nullptr)) {
      block.resize(bytes / 2);
      reply.headers = codepage::FromUtf16(block, codepage::kUtf8);
    }
    for (;;) {
      std::uint32_t available = 0;
      if (!api_.WinHttpQueryDataAvailable(handle_, &available) || available == 0)
        break;
      std::string chunk(available, '\0');
      std::uint32_t read = 0;
      if (!api_.WinHttpReadData(handle_, chunk.data(), available, &read))
        break;
      reply.body.append(chunk, 0, read);
    }
    return reply;
  }

 private:
  Api& api_;
  HINTERNET handle_;
  bool owned_ = true;
  bool ok_ = false;
};

class WinHttpContractTest : public ::testing::Test {
 protected:
  void Open(int port) {
    session_ = Handle(api_, api_.WinHttpOpen(nullptr, kAccessTypeNoProxy, nullptr, nullptr, 0));
    ASSERT_TRUE(session_);
    connect_ = Handle(api_, api_.WinHttpConnect(session_.get(), u"127.0.0.1",
                                                static_cast<std::uint16_t>(port), 0));
    ASSERT_TRUE(connect_);
  }

  Api& api_ = SystemApi();
  Handle session_;
  Handle connect_;
};

// With redirects off, a redirect is the answer: its status, its Location
// and its body, and nothing is asked of where it points.
TEST_F(WinHttpContractTest, ARedirectComesBackAsItIs) {
  static const struct {
    int status;
    const char16_t* method;
    const char* body;
  } cases[] = {
      {301, u"GET", ""},     {302, u"GET", ""},    {303, u"POST", "b=2"},
      {307, u"POST", "b=2"}, {308, u"PUT", "b=2"}, {302, u"POST", "password=1"},
  };
  ScriptedServer server([](const SeenRequest& request) {
    ScriptedAnswer answer;
    answer.status = std::stoi(request.target.substr(1));
    answer.headers = {{"Location", "/final"}};
    answer.body = "moved";
    return answer;
  });
  ASSERT_NE(server.Start(), 0);
  Open(server.port());
  for (const auto& c : cases) {
    const std::u16string object =
        u"/" + codepage::ToUtf16(std::to_string(c.status), codepage::kUtf8);
    Request request(api_, connect_.get(), c.method, object.c_str());
    const Reply reply = request.Exchange(c.body);
    SCOPED_TRACE(c.status);
    ASSERT_TRUE(reply.received) << reply.error;
    EXPECT_TRUE(reply.headers.starts_with("HTTP/1.1 " + std::to_string(c.status))) << reply.headers;
    EXPECT_NE(reply.headers.find("Location: /final\r\n"), std::string::npos) << reply.headers;
    EXPECT_EQ(reply.body, "moved");
  }
  for (const SeenRequest& seen : server.Requests())
    EXPECT_NE(seen.target, "/final");
}

// Requests through one session and connect handle share the connection, as
// a browser's do: the server accepts one.
TEST_F(WinHttpContractTest, RequestsOfOneSessionShareItsConnection) {
  ScriptedServer server([](const SeenRequest& request) {
    ScriptedAnswer answer;
    answer.body = request.method + " " + request.target + " " + request.body;
    return answer;
  });
  ASSERT_NE(server.Start(), 0);
  Open(server.port());
  for (const char* body : {"", "a=1", ""}) {
    Request request(api_, connect_.get(), *body ? u"POST" : u"GET", u"/x");
    EXPECT_TRUE(request.Exchange(body).received);
  }
  EXPECT_EQ(server.Requests().size(), 3u);
  EXPECT_EQ(server.Connections(), 1);
}

// Closing a request from another thread fails the call that waits on it,
// however slowly the server drips its answer: the way a deadline is kept.
// (Windows and the POSIX stand-in end the call at once; Wine lets it run
// until the answer is in, and the HTTP client stops waiting for it.)
TEST_F(WinHttpContractTest, ClosingARequestFromAnotherThreadFailsTheWaitingCall) {
  ScriptedServer server([](const SeenRequest&) {
    ScriptedAnswer answer;
    answer.headers = {{"X-Drip", std::string(40, 'a')}};
    answer.drip = std::chrono::milliseconds(100);
    return answer;
  });
  ASSERT_NE(server.Start(), 0);
  Open(server.port());
  Request request(api_, connect_.get(), u"GET", u"/drip");
  std::atomic<bool> closed{false};
  HINTERNET handle = request.get();
  request.GiveAway();
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    closed = api_.WinHttpCloseHandle(handle);
  });
  // The whole answer arrives after some 10 s; the exchange must not take it.
  const Reply reply = request.Exchange("");
  closer.join();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(reply.received);
  // The handle is gone for good.
  std::uint32_t available = 0;
  EXPECT_FALSE(api_.WinHttpQueryDataAvailable(handle, &available));
}

}  // namespace
}  // namespace qp::winhttp
