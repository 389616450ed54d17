#include "http/http_request.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>
#include <string_view>

#include "http/cookies.h"
#include "http/encoding.h"
#include "http/headers.h"
#include "platform/codepage.h"
#include "platform/message_pump.h"
#include "platform/text_find.h"
#include "script/regex_object.h"
#include "texts/system_texts.h"

namespace qp::http {
namespace {

using namespace qp::winhttp;

constexpr const char* kMethodTable[] = {"GET",     "POST",   "HEAD",  "PUT",
                                        "OPTIONS", "DELETE", "TRACE", "CONNECT"};

const char* MethodName(int method) {
  if (method < 0 || method >= static_cast<int>(std::size(kMethodTable)))
    return kMethodTable[0];
  return kMethodTable[method];
}

constexpr int kDefaultTimeoutMs = 30000;

// UTF-16LE bytes as the transport's wide string, without the NUL unit that
// AnsiToUtf16 ends with (c_str() supplies one).
std::u16string Wide(const Bytes& utf16) {
  std::u16string units(utf16.size() / 2, u'\0');
  if (!units.empty())
    std::memcpy(units.data(), utf16.data(), units.size() * 2);
  while (!units.empty() && units.back() == u'\0')
    units.pop_back();
  return units;
}

std::u16string WideText(const Text& text) {
  return Wide(AnsiToUtf16(text));
}

// The phase limit in milliseconds; large values are held at the largest the
// transport takes instead of overflowing.
int TimeoutMilliseconds(int timeoutSeconds) {
  if (timeoutSeconds <= 0)
    return kDefaultTimeoutMs;
  return static_cast<int>(std::min<long long>(timeoutSeconds * 1000LL, INT_MAX));
}

using Clock = std::chrono::steady_clock;

// The number after the protocol in a status line; 0 when there is none.
int StatusCode(std::string_view statusLine) {
  const std::size_t blank = statusLine.find(' ');
  if (blank == std::string_view::npos)
    return 0;
  int code = 0;
  for (char c : statusLine.substr(blank + 1, 3)) {
    if (c < '0' || c > '9')
      return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

// One call's state: its arguments with their defaults applied, and the
// handles, closed request first.
class Exchange {
 public:
  Exchange(const HttpRequestArgs& args, Api& api)
      : args_(args),
        api_(api),
        method_(args.method.value_or(0)),
        bodyText_(args.bodyText.value_or("")),
        extraHeaders_(args.extraHeaders.value_or("")),
        proxy_(args.proxy.value_or("")),
        cookies_(args.cookies ? *args.cookies : localCookies_),
        responseCookies_(args.responseCookies ? *args.responseCookies : localResponseCookies_) {
    if (args.deadlineSeconds)
      deadline_ = Clock::now() + std::chrono::seconds(std::max(*args.deadlineSeconds, 0));
  }

  Text Run();
  // Where running out of memory leaves the call.
  Text OutOfMemory() { return Fail(texts::kHttpReadFailed); }

 private:
  // The failures after which the call returns at once, letting no window
  // messages through, and those it unwinds from normally.
  Text FailQuietly(const char* message) {
    SetStatus(message);
    return "";
  }
  Text Fail(const char* message) {
    SetStatus(message);
    gui::PumpPendingMessages();
    return "";
  }
  // A failure of the transport itself, whose code tells the caller why.
  Text FailInTransport(const char* message, std::uint32_t error) {
    if (args_.outcome)
      args_.outcome->transportError = error;
    return Fail(message);
  }
  // Why the exchange stopped when the transport reported no failure of its
  // own: cancelled, out of time, or the transport's last word.
  std::uint32_t StopReason() {
    if (Cancelled())
      return kErrorOperationCancelled;
    if (DeadlinePassed())
      return kErrorTimeout;
    return api_.GetLastError();
  }
  bool Cancelled() const { return args_.cancel && args_.cancel->load(); }
  void NoteBodyStarted() {
    if (args_.outcome)
      args_.outcome->bodyStarted = true;
  }
  void SetStatus(const char* message) {
    if (args_.statusText)
      *args_.statusText = codepage::SystemText(message);
  }
  bool SetFeature(std::uint32_t option, std::uint32_t value) {
    return api_.WinHttpSetOption(request_.get(), option, &value, sizeof value);
  }
  // One certificate policy for every request, whatever it carries: the
  // sign-in's password deserves the checks the session cookie gets.
  bool AskForRevocationChecks() { return SetFeature(kOptionEnableFeature, kEnableSslRevocation); }
  bool SetCredentials(std::uint32_t target, const std::optional<Text>& user,
                      const std::optional<Text>& password);
  bool SetResponseTimeout();
  bool Send();
  bool WriteBody(BodySource& source, std::uint64_t total);
  bool WritePiece(std::span<const std::uint8_t> piece);
  bool DeadlinePassed() const { return deadline_ && Clock::now() >= *deadline_; }
  bool ReadBody(std::string* body);
  Text ProcessResponse(const Bytes& rawHeaders, std::string body);

  const HttpRequestArgs& args_;
  Api& api_;
  const int method_;
  const Text bodyText_;
  const Text extraHeaders_;
  const Text proxy_;
  Text localCookies_;
  Text localResponseCookies_;
  Text& cookies_;
  Text& responseCookies_;
  std::optional<Clock::time_point> deadline_;
  std::uint32_t sendError_ = 0;  // why Send failed
  std::uint32_t readError_ = 0;  // why ReadBody failed; 0: the answer outgrew its limit

  // Destroyed last, after the handles, as the call ends.
  script::RegexObject regex_;
  Handle session_;
  Handle connect_;
  Handle request_;
};

Text Exchange::Run() {
  if (!api_.WinHttpCheckPlatform())
    return Fail(texts::kHttpNoWinHttp);

  // The parts come back as pointers into `url`, which must outlive them.
  const std::u16string url = WideText(args_.url);
  UrlComponents parts;
  parts.schemeLength = parts.hostNameLength = parts.urlPathLength = parts.extraInfoLength =
      kWantPart;
  if (url.empty() ||
      !api_.WinHttpCrackUrl(url.c_str(), static_cast<std::uint32_t>(url.size()), 0, &parts))
    return Fail(texts::kHttpBadUrl);

  Bytes hostUnits(reinterpret_cast<const std::uint8_t*>(parts.hostName),
                  reinterpret_cast<const std::uint8_t*>(parts.hostName + parts.hostNameLength));
  const Text host = Utf16ToAnsi(hostUnits);
  // A URL without a path asks for "/", dropping any query; otherwise path
  // and query travel as cracked, unconverted.
  std::u16string objectName = u"/";
  if (parts.urlPathLength >= 1) {
    objectName.assign(parts.urlPath, parts.urlPathLength);
    objectName.append(parts.extraInfo, parts.extraInfoLength);
  }
  const bool secure = parts.nScheme == kSchemeHttps;

  // One proxy serves HTTPS as it is named and HTTP as "http=" names it; a
  // list that names its schemes already is handed on as it is, as another
  // "http=" in front would spoil its first entry.
  const bool namesSchemes = proxy_.find('=') != Text::npos;
  const std::u16string proxyName = WideText(secure || namesSchemes ? proxy_ : "http=" + proxy_);
  session_ = Handle(
      api_, api_.WinHttpOpen(nullptr, proxy_.empty() ? kAccessTypeNoProxy : kAccessTypeNamedProxy,
                             proxy_.empty() ? nullptr : proxyName.c_str(), nullptr, 0));
  if (!session_)
    return Fail(texts::kHttpNoSession);

  const int timeout = TimeoutMilliseconds(args_.timeoutSeconds.value_or(0));
  if (!api_.WinHttpSetTimeouts(session_.get(), timeout, timeout, timeout, timeout))
    return Fail(texts::kHttpTimeoutsRefused);

  connect_ =
      Handle(api_, api_.WinHttpConnect(session_.get(), WideText(host).c_str(), parts.port, 0));
  if (!connect_)
    return Fail(texts::kHttpNoConnection);

  request_ =
      Handle(api_, api_.WinHttpOpenRequest(connect_.get(), WideText(MethodName(method_)).c_str(),
                                           objectName.c_str(), nullptr, nullptr, nullptr,
                                           secure ? kFlagSecure : 0));
  if (!request_)
    return Fail(texts::kHttpNoRequest);

  if (!SetCredentials(kAuthTargetServer, args_.serverUser, args_.serverPassword) ||
      !SetCredentials(kAuthTargetProxy, args_.proxyUser, args_.proxyPassword))
    return FailQuietly(texts::kHttpCredentialsRefused);

  // Certificates are verified: no security flags relax the checks, so the
  // password and the session cookie go only to the real server.

  // Without cookies to send, the transport keeps no cookies of its own;
  // with them, its cookie handling stays on.
  if (cookies_.empty() && !SetFeature(kOptionDisableFeature, kDisableCookies))
    return FailQuietly(texts::kHttpCookieOptionRefused);
  if (!AskForRevocationChecks())
    return FailQuietly(texts::kHttpCookieOptionRefused);

  if (args_.noRedirect.value_or(false) && !SetFeature(kOptionDisableFeature, kDisableRedirects))
    return FailQuietly(texts::kHttpRedirectOptionRefused);

  const std::u16string headers = WideText(
      BuildRequestHeaders(extraHeaders_, method_, cookies_, args_.addDefaultHeaders.value_or(true),
                          args_.normalizeHeaders.value_or(true)));
  if (!api_.WinHttpAddRequestHeaders(request_.get(), headers.c_str(),
                                     static_cast<std::uint32_t>(headers.size()), kAddReqFlagAdd))
    return Fail(texts::kHttpHeadersRefused);

  if (!SetResponseTimeout())
    return Fail(texts::kHttpTimeoutsRefused);

  if (Cancelled())
    return FailInTransport(texts::kHttpSendFailed, kErrorOperationCancelled);
  if (!Send())
    return FailInTransport(texts::kHttpSendFailed, sendError_);

  if (Cancelled() || DeadlinePassed() || !api_.WinHttpReceiveResponse(request_.get(), nullptr))
    return FailInTransport(texts::kHttpNoResponse, StopReason());

  // Held as a string, so that the usual answer becomes the result without
  // being copied.
  std::string responseBody;
  if (!ReadBody(&responseBody))
    return FailInTransport(texts::kHttpReadFailed, readError_);

  // The header block's size first, then the block itself.
  std::uint32_t size = 0;
  api_.WinHttpQueryHeaders(request_.get(), kQueryRawHeadersCrlf, nullptr, nullptr, &size, nullptr);
  Bytes rawHeaders(size, 0);
  if (!api_.WinHttpQueryHeaders(request_.get(), kQueryRawHeadersCrlf, nullptr, rawHeaders.data(),
                                &size, nullptr)) {
    gui::PumpPendingMessages();
    return "";
  }
  Text result = ProcessResponse(rawHeaders, std::move(responseBody));
  gui::PumpPendingMessages();
  return result;
}

bool Exchange::SetCredentials(std::uint32_t target, const std::optional<Text>& user,
                              const std::optional<Text>& password) {
  const Text name = user.value_or(""), secret = password.value_or("");
  if (name.empty() || secret.empty())
    return true;
  return api_.WinHttpSetCredentials(request_.get(), target, kAuthSchemeBasic,
                                    WideText(name).c_str(), WideText(secret).c_str(), nullptr);
}

// The deadline also bounds the wait for the response's headers, which a
// server can drip so slowly that no idle limit ever trips.
bool Exchange::SetResponseTimeout() {
  if (!deadline_)
    return true;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now()).count();
  return SetFeature(kOptionReceiveResponseTimeout,
                    static_cast<std::uint32_t>(std::clamp<long long>(left, 1, UINT32_MAX - 1)));
}

// The request and its body: a body source announces its length and writes
// its pieces; bytes or text go with the request at once. WinHTTP's lengths
// are 32 bits.
bool Exchange::Send() {
  if (args_.bodySource) {
    const std::uint64_t total = args_.bodySource->Size();
    if (total > UINT32_MAX)
      return false;
    if (!api_.WinHttpSendRequest(request_.get(), nullptr, 0, nullptr, 0,
                                 static_cast<std::uint32_t>(total), 0)) {
      sendError_ = api_.GetLastError();
      return false;
    }
    return WriteBody(*args_.bodySource, total);
  }
  const bool useBytes = args_.bodyBytes && !args_.bodyBytes->empty();
  const void* body = useBytes ? static_cast<const void*>(args_.bodyBytes->data())
                              : static_cast<const void*>(bodyText_.data());
  const std::size_t bodySize = useBytes ? args_.bodyBytes->size() : bodyText_.size();
  if (bodySize > UINT32_MAX)
    return false;
  const auto length = static_cast<std::uint32_t>(bodySize);
  if (api_.WinHttpSendRequest(request_.get(), nullptr, 0, body, length, length, 0)) {
    if (length > 0)
      NoteBodyStarted();
    return true;
  }
  sendError_ = api_.GetLastError();
  // Without a connection nothing of the body can have gone out; after any
  // other failure some of it may have.
  if (length > 0 && sendError_ != kErrorNameNotResolved && sendError_ != kErrorCannotConnect &&
      !IsSecureFailure(sendError_))
    NoteBodyStarted();
  return false;
}

// Writes the source's pieces until it has given exactly what it announced.
// A source that fails, gives more or less, or outlasts the deadline leaves
// the body unfinished, and closing the request then cuts it off.
bool Exchange::WriteBody(BodySource& source, std::uint64_t total) {
  std::uint64_t sent = 0;
  for (;;) {
    std::span<const std::uint8_t> piece;
    if (Cancelled() || DeadlinePassed()) {
      sendError_ = StopReason();
      return false;
    }
    if (!source.Next(&piece))
      return false;  // the source's own failure: the transport has nothing to say
    if (piece.empty())
      return sent == total;
    if (piece.size() > total - sent)
      return false;
    NoteBodyStarted();
    if (!WritePiece(piece)) {
      sendError_ = StopReason();
      return false;
    }
    sent += piece.size();
    if (args_.bodyProgress)
      args_.bodyProgress(sent, total);
  }
}

bool Exchange::WritePiece(std::span<const std::uint8_t> piece) {
  while (!piece.empty()) {
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(piece.size(), UINT32_MAX));
    std::uint32_t written = 0;
    if (!api_.WinHttpWriteData(request_.get(), piece.data(), size, &written) || written == 0 ||
        written > size)
      return false;
    piece = piece.subspan(written);
  }
  return true;
}

// Reads until the transport has nothing more, straight into `body`. A failed
// read keeps what came before it and leaves its message, which a readable
// status line replaces. false, ending the call, when the body outgrows its
// limit or the deadline passes.
bool Exchange::ReadBody(std::string* body) {
  const std::size_t limit = args_.maxResponseBytes.value_or(SIZE_MAX);
  for (;;) {
    if (Cancelled() || DeadlinePassed()) {
      readError_ = StopReason();
      return false;
    }
    std::uint32_t available = 0;
    if (!api_.WinHttpQueryDataAvailable(request_.get(), &available) || available < 1)
      return true;
    const std::size_t at = body->size();
    if (available > limit - at)
      return false;
    body->resize(at + available);
    std::uint32_t read = 0;
    if (!api_.WinHttpReadData(request_.get(), body->data() + at, available, &read)) {
      body->resize(at);
      SetStatus(texts::kHttpReadFailed);
      return true;
    }
    body->resize(at + std::min(read, available));
  }
}

Text Exchange::ProcessResponse(const Bytes& rawHeaders, std::string body) {
  const Text block = Utf16ToAnsi(rawHeaders);
  if (args_.responseHeaders)
    *args_.responseHeaders = block;

  // "HTTP/1.1 200 OK" gives "200 OK".
  const Text statusLine = block.substr(0, block.find("\r\n"));
  if (args_.statusText)
    *args_.statusText = statusLine.size() > 9 ? statusLine.substr(9) : "";
  if (args_.outcome)
    args_.outcome->status = StatusCode(statusLine);

  for (const Text& line : text::SplitText(block, "\r\n")) {
    if (args_.redirectLocation && line.size() >= 10 &&
        text::EqualsIgnoreCase(std::string_view(line).substr(0, 10), "Location: "))
      *args_.redirectLocation = line.substr(10);
    gui::PumpPendingMessages();
  }

  CollectResponseCookies(block, responseCookies_, cookies_, args_.mergeCookies.value_or(true));

  if (args_.responseBytes)
    *args_.responseBytes = Bytes(body.begin(), body.end());
  return DecodeResponseText(std::move(body), regex_);
}

}  // namespace

Text HttpRequest(const HttpRequestArgs& args) {
  return HttpRequest(args, SystemApi());
}

Text HttpRequest(const HttpRequestArgs& args, Api& api) {
  Exchange exchange(args, api);
  try {
    return exchange.Run();
  } catch (const std::bad_alloc&) {
    // An answer too large for the memory left, most likely; the call fails
    // like a read that did, and the handles close as the exchange goes.
    return exchange.OutOfMemory();
  }
}

}  // namespace qp::http
