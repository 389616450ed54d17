#include "http/http_request.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string_view>
#include <tuple>
#include <vector>

#include "http/connections.h"
#include "http/cookies.h"
#include "http/encoding.h"
#include "http/headers.h"
#include "http/redirects.h"
#include "http/watchdog.h"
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

// A header line of this name (any case) in a CR LF separated block.
bool HasHeaderLine(const Text& block, std::string_view name) {
  for (const Text& line : text::SplitText(block, "\r\n")) {
    const std::size_t colon = line.find(':');
    if (colon != Text::npos &&
        text::EqualsIgnoreCase(text::TrimBlanks(std::string_view(line).substr(0, colon)), name))
      return true;
  }
  return false;
}

// The value of the first "Location" line of a header block, any case.
std::optional<Text> LocationOf(const Text& block) {
  for (const Text& line : text::SplitText(block, "\r\n")) {
    if (line.size() >= 9 &&
        text::EqualsIgnoreCase(std::string_view(line).substr(0, 9), "Location:"))
      return text::TrimBlanks(std::string_view(line).substr(9));
  }
  return std::nullopt;
}

// The block's Set-Cookie lines, any case.
std::vector<Text> SetCookieLines(const Text& block) {
  std::vector<Text> lines;
  for (const Text& line : text::SplitText(block, "\r\n")) {
    if (line.size() >= 11 &&
        text::EqualsIgnoreCase(std::string_view(line).substr(0, 11), "Set-Cookie:"))
      lines.push_back(line);
  }
  return lines;
}

// The cookie's name in a Set-Cookie line.
Text SetCookieName(const Text& line) {
  const std::string_view item = std::string_view(line).substr(11);
  return text::TrimBlanks(item.substr(0, item.find_first_of("=;")));
}

// One request of the exchange: the first, or one a redirect leads to.
struct Hop {
  Text url;
  int method = 0;
  bool sendsBody = true;
};

// What one request got back.
struct Answer {
  Origin origin;
  Bytes rawHeaders;
  Text block;
  std::string body;
  int status = 0;
};

// One call's state: its arguments with their defaults applied, the
// connections it uses, and the watchdog that holds the open request.
class Exchange {
 public:
  Exchange(const HttpRequestArgs& args, Api& api, Connections& connections)
      : args_(args),
        api_(api),
        connections_(connections),
        method_(args.method.value_or(0)),
        bodyText_(args.bodyText.value_or("")),
        extraHeaders_(args.extraHeaders.value_or("")),
        proxy_(args.proxy.value_or("")),
        cookies_(args.cookies ? *args.cookies : localCookies_),
        responseCookies_(args.responseCookies ? *args.responseCookies : localResponseCookies_),
        deadline_(DeadlineOf(args)),
        watchdog_(api, deadline_) {}

  Text Run();
  // Where running out of memory leaves the call.
  Text OutOfMemory() { return Fail(texts::kHttpReadFailed); }

 private:
  static std::optional<Clock::time_point> DeadlineOf(const HttpRequestArgs& args) {
    if (!args.deadlineSeconds)
      return std::nullopt;
    return Clock::now() + std::chrono::seconds(std::max(*args.deadlineSeconds, 0));
  }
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
    return lastError_;
  }
  // Why a transport call failed: when the watchdog closed the request under
  // it, the deadline or the cancel, not what the closed handle says.
  std::uint32_t CallError() {
    if (watchdog_.Fired())
      return Cancelled() ? kErrorOperationCancelled : kErrorTimeout;
    return lastError_;
  }
  // Makes a transport call that may wait on the server: on the call thread
  // while the watchdog keeps time, so that the wait ends with the deadline
  // even where closing the request does not end the call. `call` must own
  // what it touches (see CallThread). false after the call failed, with
  // its reason in lastError_, or when it was left running.
  bool Blocking(std::function<bool(Api&)> call) {
    if (!watchdog_.Active()) {
      const bool ok = call(api_);
      if (!ok)
        lastError_ = api_.GetLastError();
      return ok;
    }
    auto result = std::make_shared<std::pair<bool, std::uint32_t>>(false, 0);
    Api* api = &api_;
    if (!calls_.Run(
            [api, result, call = std::move(call)] {
              // Nothing may leave the call thread: memory running out there
              // is a failed call.
              try {
                result->first = call(*api);
                if (!result->first)
                  result->second = api->GetLastError();
              } catch (const std::bad_alloc&) {
                result->second = kErrorInternalError;
              }
            },
            watchdog_)) {
      lastError_ = kErrorOperationCancelled;
      return false;
    }
    if (!result->first)
      lastError_ = result->second;
    return result->first;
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
    return api_.WinHttpSetOption(request_, option, &value, sizeof value);
  }
  // One certificate policy for every request, whatever it carries: the
  // sign-in's password deserves the checks the session cookie gets.
  bool AskForRevocationChecks() { return SetFeature(kOptionEnableFeature, kEnableSslRevocation); }
  bool Crack(const Text& url, std::u16string* wide, UrlComponents* parts);
  Origin OriginOf(const UrlComponents& parts);
  // Opens, sends and receives one request and reads its answer; false
  // after a failure, whose message is set.
  bool Perform(const Hop& hop, Answer* answer, Text* failure);
  bool SetCredentials(std::uint32_t target, const std::optional<Text>& user,
                      const std::optional<Text>& password);
  bool SetResponseTimeout();
  bool Send(bool sendsBody);
  bool WriteBody(BodySource& source, std::uint64_t total);
  bool WritePiece(std::span<const std::uint8_t> piece);
  bool DeadlinePassed() const { return deadline_ && Clock::now() >= *deadline_; }
  bool ReadBody(std::string* body);
  // The cookie text a request to `origin` carries: the caller's for the
  // first request's origin, with what the answers so far set; for another
  // origin only what its own answers set.
  const Text& CookiesFor(const Origin& origin);
  void KeepCookies(const Origin& origin, const Text& block);
  Text ProcessResponse(const Answer& answer);

  const HttpRequestArgs& args_;
  Api& api_;
  Connections& connections_;
  const int method_;
  const Text bodyText_;
  const Text extraHeaders_;
  const Text proxy_;
  Text localCookies_;
  Text localResponseCookies_;
  Text& cookies_;
  Text& responseCookies_;
  const std::optional<Clock::time_point> deadline_;
  std::uint32_t lastError_ = 0;  // why the last blocking call failed
  // The body the request was sent with, read by the transport until the
  // response is in.
  std::shared_ptr<const std::string> sentBody_;
  std::uint32_t sendError_ = 0;  // why Send failed
  std::uint32_t readError_ = 0;  // why ReadBody failed; 0: the answer outgrew its limit

  Origin home_;
  // The cookies set for the first request's origin by answers that led on,
  // as Set-Cookie lines in their order; and what other origins set, kept for
  // them alone.
  std::vector<Text> homeSetCookies_;
  Text homeJar_;
  std::map<std::tuple<int, Text, int>, Text> otherJars_;

  // Destroyed last, after the request, as the call ends.
  script::RegexObject regex_;
  Watchdog watchdog_;
  HINTERNET request_ = nullptr;  // the open request, which watchdog_ holds
  CallThread calls_;
};

Text Exchange::Run() {
  if (!api_.WinHttpCheckPlatform())
    return Fail(texts::kHttpNoWinHttp);

  {
    std::u16string wide;
    UrlComponents parts;
    if (!Crack(args_.url, &wide, &parts))
      return Fail(texts::kHttpBadUrl);
    home_ = OriginOf(parts);
  }
  homeJar_ = cookies_;
  const bool noRedirect = args_.noRedirect.value_or(false);
  RedirectRequest request;
  request.carriesSecrets =
      !cookies_.empty() || HasHeaderLine(extraHeaders_, "Cookie") ||
      HasHeaderLine(extraHeaders_, "Authorization") ||
      (!args_.serverUser.value_or("").empty() && !args_.serverPassword.value_or("").empty());
  request.carriesBody =
      args_.bodySource || (args_.bodyBytes && !args_.bodyBytes->empty()) || !bodyText_.empty();
  request.bodyRepeatable = !args_.bodySource;

  Hop hop{args_.url, method_, true};
  Origin at = home_;
  for (int redirects = 0;; ++redirects) {
    Answer answer;
    Text failure;
    if (!Perform(hop, &answer, &failure))
      return failure;

    const std::optional<Text> location = LocationOf(answer.block);
    if (noRedirect || !IsRedirectStatus(answer.status) || !location)
      return ProcessResponse(answer);
    Hop next{ResolveLocation(hop.url, *location), MethodAfterRedirect(answer.status, hop.method),
             false};
    std::u16string wide;
    UrlComponents parts;
    if (next.url.empty() || !Crack(next.url, &wide, &parts))
      return ProcessResponse(answer);
    const Origin to = OriginOf(parts);
    // 307 and 308 repeat the body; the others drop it with the method.
    next.sendsBody = hop.sendsBody && next.method == hop.method;
    if (!MayFollow(request, home_, at, to, next.sendsBody && request.carriesBody))
      return ProcessResponse(answer);
    if (redirects == kMaxRedirects) {
      watchdog_.Close();
      return FailInTransport(texts::kHttpNoResponse, kErrorRedirectFailed);
    }
    KeepCookies(at, answer.block);
    watchdog_.Close();
    hop = std::move(next);
    at = to;
  }
}

bool Exchange::Crack(const Text& url, std::u16string* wide, UrlComponents* parts) {
  // The parts come back as pointers into `wide`, which must outlive them.
  *wide = WideText(url);
  *parts = UrlComponents();
  parts->schemeLength = parts->hostNameLength = parts->urlPathLength = parts->extraInfoLength =
      kWantPart;
  return !wide->empty() &&
         api_.WinHttpCrackUrl(wide->c_str(), static_cast<std::uint32_t>(wide->size()), 0, parts);
}

Origin Exchange::OriginOf(const UrlComponents& parts) {
  Bytes hostUnits(reinterpret_cast<const std::uint8_t*>(parts.hostName),
                  reinterpret_cast<const std::uint8_t*>(parts.hostName + parts.hostNameLength));
  Text host = Utf16ToAnsi(hostUnits);
  for (char& c : host)
    c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return Origin{parts.nScheme, host, parts.port};
}

bool Exchange::Perform(const Hop& hop, Answer* answer, Text* failure) {
  std::u16string url;
  UrlComponents parts;
  if (!Crack(hop.url, &url, &parts)) {
    *failure = Fail(texts::kHttpBadUrl);
    return false;
  }
  const Origin origin = OriginOf(parts);
  answer->origin = origin;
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
  const std::u16string proxyName =
      proxy_.empty() ? u"" : WideText(secure || namesSchemes ? proxy_ : "http=" + proxy_);
  HINTERNET connect = nullptr;
  switch (connections_.Connect(proxyName, WideText(host), parts.port, &connect)) {
    case Connections::Result::kOk:
      break;
    case Connections::Result::kNoSession:
      *failure = Fail(texts::kHttpNoSession);
      return false;
    case Connections::Result::kNoConnection:
      *failure = Fail(texts::kHttpNoConnection);
      return false;
  }

  request_ =
      api_.WinHttpOpenRequest(connect, WideText(MethodName(hop.method)).c_str(), objectName.c_str(),
                              nullptr, nullptr, nullptr, secure ? kFlagSecure : 0);
  if (!request_) {
    *failure = Fail(texts::kHttpNoRequest);
    return false;
  }
  if (!watchdog_.Watch(request_)) {
    *failure = FailInTransport(texts::kHttpSendFailed, CallError());
    return false;
  }

  const int timeout = TimeoutMilliseconds(args_.timeoutSeconds.value_or(0));
  if (!api_.WinHttpSetTimeouts(request_, timeout, timeout, timeout, timeout)) {
    *failure = Fail(texts::kHttpTimeoutsRefused);
    return false;
  }

  // Credentials, like cookies, go only to the first request's origin.
  const bool home = origin == home_;
  if (home && (!SetCredentials(kAuthTargetServer, args_.serverUser, args_.serverPassword) ||
               !SetCredentials(kAuthTargetProxy, args_.proxyUser, args_.proxyPassword))) {
    *failure = FailQuietly(texts::kHttpCredentialsRefused);
    return false;
  }

  // Certificates are verified: no security flags relax the checks, so the
  // password and the session cookie go only to the real server.

  // Cookies travel only in the Cookie line made from the caller's text, and
  // redirects are followed here by one policy: the transport does neither,
  // so a connection kept for the run carries nothing of another request.
  const Text& cookies = CookiesFor(origin);
  if (!SetFeature(kOptionDisableFeature, kDisableCookies) || !AskForRevocationChecks()) {
    *failure = FailQuietly(texts::kHttpCookieOptionRefused);
    return false;
  }
  if (!SetFeature(kOptionDisableFeature, kDisableRedirects)) {
    *failure = FailQuietly(texts::kHttpRedirectOptionRefused);
    return false;
  }

  const std::u16string headers = WideText(BuildRequestHeaders(
      extraHeaders_, hop.method, cookies, args_.addDefaultHeaders.value_or(true),
      args_.normalizeHeaders.value_or(true)));
  if (!api_.WinHttpAddRequestHeaders(request_, headers.c_str(),
                                     static_cast<std::uint32_t>(headers.size()), kAddReqFlagAdd)) {
    *failure = Fail(texts::kHttpHeadersRefused);
    return false;
  }

  if (!SetResponseTimeout()) {
    *failure = Fail(texts::kHttpTimeoutsRefused);
    return false;
  }

  if (Cancelled()) {
    *failure = FailInTransport(texts::kHttpSendFailed, kErrorOperationCancelled);
    return false;
  }
  if (!Send(hop.sendsBody)) {
    *failure = FailInTransport(texts::kHttpSendFailed, sendError_);
    return false;
  }

  if (Cancelled() || DeadlinePassed() ||
      !Blocking([request = request_, body = sentBody_](Api& api) {
        return api.WinHttpReceiveResponse(request, nullptr);
      })) {
    *failure =
        FailInTransport(texts::kHttpNoResponse, watchdog_.Fired() ? CallError() : StopReason());
    return false;
  }

  if (!ReadBody(&answer->body)) {
    *failure = FailInTransport(texts::kHttpReadFailed, readError_);
    return false;
  }

  // The header block's size first, then the block itself.
  std::uint32_t size = 0;
  api_.WinHttpQueryHeaders(request_, kQueryRawHeadersCrlf, nullptr, nullptr, &size, nullptr);
  answer->rawHeaders.assign(size, 0);
  if (!api_.WinHttpQueryHeaders(request_, kQueryRawHeadersCrlf, nullptr, answer->rawHeaders.data(),
                                &size, nullptr)) {
    if (watchdog_.Fired()) {
      *failure = FailInTransport(texts::kHttpReadFailed, CallError());
      return false;
    }
    gui::PumpPendingMessages();
    *failure = "";
    return false;
  }
  answer->block = Utf16ToAnsi(answer->rawHeaders);
  answer->status = StatusCode(answer->block.substr(0, answer->block.find("\r\n")));
  return true;
}

bool Exchange::SetCredentials(std::uint32_t target, const std::optional<Text>& user,
                              const std::optional<Text>& password) {
  const Text name = user.value_or(""), secret = password.value_or("");
  if (name.empty() || secret.empty())
    return true;
  return api_.WinHttpSetCredentials(request_, target, kAuthSchemeBasic, WideText(name).c_str(),
                                    WideText(secret).c_str(), nullptr);
}

// The deadline also bounds the wait for the response's headers where the
// transport honours it; the watchdog bounds it where it does not.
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
bool Exchange::Send(bool sendsBody) {
  if (sendsBody && args_.bodySource) {
    const std::uint64_t total = args_.bodySource->Size();
    if (total > UINT32_MAX)
      return false;
    if (!Blocking([request = request_, total](Api& api) {
          return api.WinHttpSendRequest(request, nullptr, 0, nullptr, 0,
                                        static_cast<std::uint32_t>(total), 0);
        })) {
      sendError_ = CallError();
      return false;
    }
    return WriteBody(*args_.bodySource, total);
  }
  const bool useBytes = args_.bodyBytes && !args_.bodyBytes->empty();
  const void* body = useBytes ? static_cast<const void*>(args_.bodyBytes->data())
                              : static_cast<const void*>(bodyText_.data());
  const std::size_t bodySize = !sendsBody ? 0
                               : useBytes ? args_.bodyBytes->size()
                                          : bodyText_.size();
  if (bodySize > UINT32_MAX)
    return false;
  const auto length = static_cast<std::uint32_t>(bodySize);
  // The transport reads the body until the response is in, and the calls
  // may outlive this one (see Blocking): they send a copy of their own.
  auto copy = std::make_shared<const std::string>(static_cast<const char*>(body), length);
  sentBody_ = copy;
  if (Blocking([request = request_, copy](Api& api) {
        const auto size = static_cast<std::uint32_t>(copy->size());
        return api.WinHttpSendRequest(request, nullptr, 0, size ? copy->data() : nullptr, size,
                                      size, 0);
      })) {
    if (length > 0)
      NoteBodyStarted();
    return true;
  }
  sendError_ = CallError();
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
      sendError_ = watchdog_.Fired() ? CallError() : StopReason();
      return false;
    }
    sent += piece.size();
    if (args_.bodyProgress)
      args_.bodyProgress(sent, total);
  }
}

bool Exchange::WritePiece(std::span<const std::uint8_t> piece) {
  // Copied while a watchdog keeps time, as the call may outlive the piece.
  auto copy = watchdog_.Active() ? std::make_shared<const Bytes>(piece.begin(), piece.end())
                                 : std::shared_ptr<const Bytes>();
  if (copy)
    piece = std::span<const std::uint8_t>(copy->data(), copy->size());
  while (!piece.empty()) {
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(piece.size(), UINT32_MAX));
    auto written = std::make_shared<std::uint32_t>(0);
    if (!Blocking([request = request_, copy, piece, size, written](Api& api) {
          return api.WinHttpWriteData(request, piece.data(), size, written.get());
        }) ||
        *written == 0 || *written > size)
      return false;
    piece = piece.subspan(*written);
  }
  return true;
}

// Reads until the transport has nothing more, straight into `body`. A failed
// read keeps what came before it and leaves its message, which a readable
// status line replaces. false, ending the call, when the body outgrows its
// limit, the deadline passes or the caller cancels.
bool Exchange::ReadBody(std::string* body) {
  const std::size_t limit = args_.maxResponseBytes.value_or(SIZE_MAX);
  for (;;) {
    if (Cancelled() || DeadlinePassed()) {
      readError_ = StopReason();
      return false;
    }
    auto count = std::make_shared<std::uint32_t>(0);
    const bool queried = Blocking([request = request_, count](Api& api) {
      return api.WinHttpQueryDataAvailable(request, count.get());
    });
    const std::uint32_t available = *count;
    if (!queried || available < 1) {
      if (!watchdog_.Fired())
        return true;
      readError_ = CallError();
      return false;
    }
    const std::size_t at = body->size();
    if (available > limit - at)
      return false;
    body->resize(at + available);
    // Read into a buffer of the call's own, which it may outlive.
    auto buffer = std::make_shared<std::string>(available, '\0');
    auto count2 = std::make_shared<std::uint32_t>(0);
    if (!Blocking([request = request_, buffer, count2](Api& api) {
          return api.WinHttpReadData(request, buffer->data(),
                                     static_cast<std::uint32_t>(buffer->size()), count2.get());
        })) {
      body->resize(at);
      if (watchdog_.Fired()) {
        readError_ = CallError();
        return false;
      }
      SetStatus(texts::kHttpReadFailed);
      return true;
    }
    const std::uint32_t read = std::min(*count2, available);
    std::memcpy(body->data() + at, buffer->data(), read);
    body->resize(at + read);
  }
}

const Text& Exchange::CookiesFor(const Origin& origin) {
  if (origin == home_)
    return homeJar_;
  return otherJars_[std::make_tuple(origin.scheme, origin.host, origin.port)];
}

// An answer that leads on may set cookies, as the sign-in's often does: they
// go with the following requests to their origin, and those set for the
// first request's origin reach the caller with the final answer's.
void Exchange::KeepCookies(const Origin& origin, const Text& block) {
  const std::vector<Text> lines = SetCookieLines(block);
  if (lines.empty())
    return;
  Text items, ignored;
  CollectResponseCookies(block, items, ignored, false);
  Text& jar = const_cast<Text&>(CookiesFor(origin));
  if (jar.empty())
    jar = items;
  else
    MergeCookies(jar, items);
  if (origin == home_)
    homeSetCookies_.insert(homeSetCookies_.end(), lines.begin(), lines.end());
}

Text Exchange::ProcessResponse(const Answer& answer) {
  const Text& block = answer.block;
  if (args_.responseHeaders)
    *args_.responseHeaders = block;

  // "HTTP/1.1 200 OK" gives "200 OK".
  const Text statusLine = block.substr(0, block.find("\r\n"));
  if (args_.statusText)
    *args_.statusText = statusLine.size() > 9 ? statusLine.substr(9) : "";
  if (args_.outcome)
    args_.outcome->status = answer.status;

  for (const Text& line : text::SplitText(block, "\r\n")) {
    if (args_.redirectLocation && line.size() >= 10 &&
        text::EqualsIgnoreCase(std::string_view(line).substr(0, 10), "Location: "))
      *args_.redirectLocation = line.substr(10);
    gui::PumpPendingMessages();
  }

  // The caller's cookie text belongs to the first request's origin: what an
  // answer from another one sets stays out of it. Cookies that answers on
  // the way set come before the final answer's, which wins a name they share.
  Text cookieBlock;
  std::set<Text> later;
  const bool finalAtHome = answer.origin == home_;
  if (finalAtHome) {
    for (const Text& line : SetCookieLines(block))
      later.insert(SetCookieName(line));
  }
  std::vector<Text> kept;
  for (auto line = homeSetCookies_.rbegin(); line != homeSetCookies_.rend(); ++line) {
    if (later.insert(SetCookieName(*line)).second)
      kept.push_back(*line);
  }
  for (auto line = kept.rbegin(); line != kept.rend(); ++line)
    cookieBlock += *line + "\r\n";
  if (finalAtHome)
    cookieBlock += block;
  CollectResponseCookies(cookieBlock, responseCookies_, cookies_,
                         args_.mergeCookies.value_or(true));

  if (args_.responseBytes)
    *args_.responseBytes = Bytes(answer.body.begin(), answer.body.end());
  return DecodeResponseText(std::string(answer.body), regex_);
}

}  // namespace

Text HttpRequest(const HttpRequestArgs& args) {
  return HttpRequest(args, SystemApi(), RunConnections());
}

Text HttpRequest(const HttpRequestArgs& args, Api& api) {
  Connections connections(api);
  return HttpRequest(args, api, connections);
}

Text HttpRequest(const HttpRequestArgs& args, Api& api, Connections& connections) {
  Exchange exchange(args, api, connections);
  try {
    return exchange.Run();
  } catch (const std::bad_alloc&) {
    // An answer too large for the memory left, most likely; the call fails
    // like a read that did, and the handles close as the exchange goes.
    return exchange.OutOfMemory();
  }
}

}  // namespace qp::http
