#include "platform/posix/curl_transfer.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/winhttp.h"

namespace qp::winhttp {
namespace {

// WinHTTP's default limit of automatic redirects.
constexpr int kMaxRedirects = 10;
// The body a caller has not read yet is held up to about this much; beyond it
// the transfer pauses and the socket pushes back on the server.
constexpr std::size_t kBufferCap = 1 << 20;
// libcurl's receive and upload chunk sizes; larger chunks make loopback
// transfers of many megabytes cheaper.
constexpr long kReceiveBufferSize = 256 * 1024;
constexpr long kUploadBufferSize = 256 * 1024;
// How often an idle transfer wakes up to check its timeouts.
constexpr int kPollMilliseconds = 100;

// Why OpenSSL refused the server's certificate, as WinHTTP names it. libcurl
// checks the host name itself once OpenSSL found the chain good, and a
// refusal of its own leaves no chain error (or OpenSSL's unspecified one):
// the name does not match.
std::uint32_t CertificateError(long verifyResult) {
  switch (verifyResult) {
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return kErrorSecureCertCnInvalid;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return kErrorSecureCertDateInvalid;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return kErrorSecureInvalidCa;
    case X509_V_ERR_CERT_REVOKED:
      return kErrorSecureCertRevoked;
    case X509_V_ERR_INVALID_PURPOSE:
      return kErrorSecureCertWrongUsage;
    default:
      return kErrorSecureInvalidCert;
  }
}

std::uint32_t MapError(CURLcode code, CURL* easy) {
  switch (code) {
    case CURLE_OK:
      return 0;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return kErrorNameNotResolved;
    case CURLE_COULDNT_CONNECT:
      return kErrorCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return kErrorTimeout;
    case CURLE_PEER_FAILED_VERIFICATION: {
      long verifyResult = X509_V_OK;
      curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
      return CertificateError(verifyResult);
    }
    case CURLE_SSL_ISSUER_ERROR:
      return kErrorSecureInvalidCa;
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return kErrorSecureCertRevFailed;
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return kErrorSecureInvalidCert;
    // The handshake failed before any certificate was judged.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
      return kErrorSecureChannelError;
    // Our own side: the trusted CAs could not be read.
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      return kErrorSecureFailure;
    case CURLE_URL_MALFORMAT:
      return kErrorInvalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return kErrorUnrecognizedScheme;
    case CURLE_OUT_OF_MEMORY:
      return kErrorInternalError;
    default:
      return kErrorConnectionError;
  }
}

bool IsFollowedStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// As WinHTTP does: 303 turns every method but HEAD into GET, 301 and 302 turn
// POST into GET, 307 and 308 repeat the request with its body.
bool RedirectKeepsMethod(int status, const std::string& method) {
  if (status == 303)
    return method == "HEAD";
  if (status == 301 || status == 302)
    return method != "POST";
  return true;
}

// Header lines that hold what the caller gave for the first request's
// origin alone.
bool IsSecretHeader(const std::string& name) {
  return name == "cookie" || name == "authorization";
}

std::string Lower(std::string text) {
  for (char& c : text)
    c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

// The header's name, lower-cased, for "Name: value" (or "Name;").
std::string HeaderName(const std::string& line) {
  return Lower(line.substr(0, line.find_first_of(":;")));
}

// What a URL part of libcurl's parser says, or "".
std::string UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK)
    return "";
  std::string out = value;
  curl_free(value);
  return out;
}

std::string Origin(const std::string& url) {
  CURLU* parsed = curl_url();
  std::string origin;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    origin = Lower(UrlPart(parsed, CURLUPART_SCHEME)) + "://" +
             Lower(UrlPart(parsed, CURLUPART_HOST)) + ":" +
             UrlPart(parsed, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  }
  curl_url_cleanup(parsed);
  return origin;
}

// libcurl's callbacks run inside its C frames, which no exception may cross:
// memory running out in one fails the transfer instead.
template <std::size_t (*Callback)(char*, std::size_t, std::size_t, void*)>
std::size_t NoThrow(char* data, std::size_t size, std::size_t count, void* self) noexcept {
  try {
    return Callback(data, size, count, self);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace

std::string EscapeForRequestLine(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

CurlTransfer::CurlTransfer(TransferSettings settings) : settings_(std::move(settings)) {
  multi_ = curl_multi_init();
  easy_ = curl_easy_init();
  if (!multi_ || !easy_)
    return;

  // Headers that libcurl would add on its own and WinHTTP does not send are
  // switched off unless the caller gave them. A redirect away from the first
  // origin sends the lines without the caller's secrets.
  auto append = [this](const std::string& line, bool secret) {
    headerList_ = curl_slist_append(headerList_, line.c_str());
    if (!secret)
      awayHeaderList_ = curl_slist_append(awayHeaderList_, line.c_str());
  };
  bool hasAccept = false, hasContentType = false;
  for (const std::string& line : settings_.headers) {
    const std::string name = HeaderName(line);
    hasAccept |= name == "accept";
    hasContentType |= name == "content-type";
    // With the cookie engine on, the caller's Cookie line and the engine's
    // cookies must travel as one header, so it goes through CURLOPT_COOKIE.
    if (name == "cookie" && settings_.cookies) {
      std::size_t value = line.find(':');
      std::string text = value == std::string::npos ? "" : line.substr(value + 1);
      text.erase(0, text.find_first_not_of(' '));
      cookieHeader_ += (cookieHeader_.empty() ? "" : "; ") + text;
      continue;
    }
    append(line, IsSecretHeader(name));
  }
  if (!hasAccept)
    append("Accept:", false);
  if (!hasContentType)
    append("Content-Type:", false);
  append("Expect:", false);

  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  if (!settings_.agent.empty())
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, settings_.agent.c_str());
  if (settings_.cookies)
    curl_easy_setopt(easy_, CURLOPT_COOKIEFILE, "");

  // The proxy is the one named, or none: an empty string keeps libcurl from
  // reading http_proxy, https_proxy, ALL_PROXY and NO_PROXY.
  curl_easy_setopt(easy_, CURLOPT_PROXY, settings_.proxy.c_str());
  curl_easy_setopt(easy_, CURLOPT_NOPROXY, "");
  curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (settings_.proxyCredentials) {
    curl_easy_setopt(easy_, CURLOPT_PROXYUSERNAME, settings_.proxyUser.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROXYPASSWORD, settings_.proxyPassword.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
  }

  // Certificates are verified against the system's CA bundle; an extra CA
  // file is added to the same store, so it widens trust and never replaces it.
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  // As the Windows transport asks of WinHTTP: TLS 1.2 or later.
  curl_easy_setopt(easy_, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(easy_, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  if (!settings_.extraCaFile.empty()) {
    curl_easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, &CurlTransfer::OnSslContext);
    curl_easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, this);
  }

  const Timeouts& t = settings_.timeouts;
  const long connectLimit = static_cast<long>(std::max(t.resolve, 0)) + std::max(t.connect, 0);
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, connectLimit);

  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(easy_, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &NoThrow<&CurlTransfer::OnHeader>);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &NoThrow<&CurlTransfer::OnBody>);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_READFUNCTION, &CurlTransfer::OnRead);
  curl_easy_setopt(easy_, CURLOPT_READDATA, this);
  curl_easy_setopt(easy_, CURLOPT_SEEKFUNCTION, &CurlTransfer::OnSeek);
  curl_easy_setopt(easy_, CURLOPT_SEEKDATA, this);
  curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &CurlTransfer::OnPrereq);
  curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
}

CurlTransfer::~CurlTransfer() {
  if (attached_)
    curl_multi_remove_handle(multi_, easy_);
  if (easy_)
    curl_easy_cleanup(easy_);
  if (multi_)
    curl_multi_cleanup(multi_);
  curl_slist_free_all(headerList_);
  curl_slist_free_all(awayHeaderList_);
}

std::uint32_t CurlTransfer::Send(const std::uint8_t* body, std::size_t length,
                                 std::uint64_t totalLength) {
  if (started_)
    return kErrorIncorrectHandleState;
  started_ = true;
  if (!multi_ || !easy_)
    return kErrorInternalError;
  optional_ = body;
  optionalLength_ = length;
  bodyLength_ = totalLength;
  bodyHandedOver_ = length;
  url_ = settings_.url;
  method_ = settings_.method;
  // POST and PUT announce their length even when it is 0.
  sendBody_ = totalLength > 0 || method_ == "POST" || method_ == "PUT";
  StartHop();
  // A streamed body's rest is the caller's to write: sending is done once the
  // transfer asks for bytes it has not been given.
  const std::uint32_t error = Drive([this] {
    return (requestGoingOut_ && (!BodyStillGoingOut() || sendPaused_)) || anyResponse_;
  });
  // On loopback one step of libcurl can carry the exchange past the answer,
  // into redirects and their failures. Once the server has answered, the
  // request went out: what went wrong after that belongs to receiving, as
  // it does in WinHTTP.
  return answered_ ? 0 : error;
}

std::uint32_t CurlTransfer::Write(const std::uint8_t* data, std::size_t length,
                                  std::uint32_t* written) {
  *written = 0;
  if (!started_ || !Streamed())
    return kErrorIncorrectHandleState;
  if (length > bodyLength_ - bodyHandedOver_)
    return kErrorInvalidParameter;  // more than was announced
  if (done_)
    return error_ ? error_ : kErrorConnectionError;
  writeData_ = data;
  writeLength_ = length;
  writeOffset_ = 0;
  bodyHandedOver_ += length;
  if (sendPaused_) {
    sendPaused_ = false;
    UpdatePause();
  }
  const std::uint32_t error = Drive([this] { return writeOffset_ == writeLength_; });
  // Nothing of the caller's buffer is kept past this call.
  *written = static_cast<std::uint32_t>(writeOffset_);
  const bool complete = writeOffset_ == writeLength_;
  writeData_ = nullptr;
  writeLength_ = writeOffset_ = 0;
  if (complete)
    return 0;
  return error ? error : kErrorConnectionError;
}

std::uint32_t CurlTransfer::Receive() {
  if (!started_ || (Streamed() && bodyHandedOver_ < bodyLength_))
    return kErrorIncorrectHandleState;
  if (settings_.responseTimeout > 0 && !headersDue_)
    headersDue_ = Clock::now() + std::chrono::milliseconds(settings_.responseTimeout);
  const std::uint32_t error = Drive([this] { return headersReady_; });
  if (headersReady_)
    return 0;
  return error ? error : kErrorConnectionError;
}

std::uint32_t CurlTransfer::QueryDataAvailable(std::uint32_t* available) {
  if (!headersReady_)
    return kErrorIncorrectHandleState;
  const std::uint32_t error = Drive([this] { return Unread() > 0; });
  if (Unread() == 0 && error)
    return error;
  *available = static_cast<std::uint32_t>(std::min<std::size_t>(Unread(), UINT32_MAX));
  return 0;
}

std::uint32_t CurlTransfer::Read(std::uint8_t* buffer, std::uint32_t toRead, std::uint32_t* read) {
  if (!headersReady_)
    return kErrorIncorrectHandleState;
  const std::uint32_t error = Drive([this] { return Unread() > 0; });
  if (Unread() == 0 && error)
    return error;
  const std::size_t n = std::min<std::size_t>(toRead, Unread());
  if (n > 0)
    std::memcpy(buffer, pending_.data() + pendingOffset_, n);
  pendingOffset_ += n;
  *read = static_cast<std::uint32_t>(n);

  if (pendingOffset_ == pending_.size()) {
    pending_.clear();
    pendingOffset_ = 0;
  } else if (pendingOffset_ >= kBufferCap) {
    pending_.erase(0, pendingOffset_);
    pendingOffset_ = 0;
  }
  if (receivePaused_ && Unread() < kBufferCap) {
    receivePaused_ = false;
    UpdatePause();
  }
  return 0;
}

// Receiving pauses while the caller's buffer is full, sending while the
// caller has more body to write; each resumes without disturbing the other.
void CurlTransfer::UpdatePause() {
  curl_easy_pause(easy_,
                  (receivePaused_ ? CURLPAUSE_RECV : 0) | (sendPaused_ ? CURLPAUSE_SEND : 0));
}

// Runs the transfer until `ready` holds or it ends. The send and receive
// limits are idle limits: they count from the last byte that moved (or from
// this call, whichever is later), so a long transfer that keeps moving is
// never cut. Resolve and connect are bounded by libcurl's connect timeout;
// the response's headers, when a limit is set, by that limit all told.
template <typename Ready>
std::uint32_t CurlTransfer::Drive(Ready ready) {
  const Clock::time_point entered = Clock::now();
  while (!ready() && !done_) {
    int running = 0;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) {
      Finish(kErrorInternalError);
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy_)
        HandleFinishedHop(message->data.result);
    }
    if (ready() || done_)
      break;

    int waitMs = kPollMilliseconds;
    if (headersDue_ && !headersReady_) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*headersDue_ - Clock::now());
      if (left.count() <= 0) {
        Finish(kErrorTimeout);
        break;
      }
      waitMs = static_cast<int>(std::min<long long>(waitMs, left.count()));
    }
    // Idle is idle whatever is paused: a server that answers at length while
    // it no longer reads the body gets no more time than one that is silent.
    if (requestGoingOut_) {
      const int limit = BodyStillGoingOut() ? settings_.timeouts.send : settings_.timeouts.receive;
      if (limit > 0) {
        const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(
            Clock::now() - std::max(lastActivity_, entered));
        if (idle.count() >= limit) {
          Finish(kErrorTimeout);
          break;
        }
        waitMs = static_cast<int>(std::min<long long>(waitMs, limit - idle.count()));
      }
    }
    curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
  }
  return error_;
}

void CurlTransfer::StartHop() {
  block_.clear();
  status_ = 0;
  location_.clear();
  anyResponse_ = false;
  hopIsRedirect_ = false;
  bodyOffset_ = 0;
  requestGoingOut_ = false;
  lastActivity_ = Clock::now();

  curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
  if (method_ == "HEAD") {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, nullptr);
  } else if (sendBody_) {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(easy_, CURLOPT_POST, 1L);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyLength_));
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method_ == "POST" ? nullptr : method_.c_str());
  } else {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method_ == "GET" ? nullptr : method_.c_str());
  }

  // What the caller gave goes only to the origin it was given for: a redirect
  // elsewhere carries neither its cookies nor its credentials, as browsers
  // and curl do. (The cookie engine's own cookies follow their domains.)
  const bool home = SameOriginAsFirst(url_);
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, home ? headerList_ : awayHeaderList_);
  if (settings_.cookies) {
    curl_easy_setopt(easy_, CURLOPT_COOKIE,
                     home && !cookieHeader_.empty() ? cookieHeader_.c_str() : nullptr);
  }
  if (settings_.serverCredentials && home) {
    curl_easy_setopt(easy_, CURLOPT_USERNAME, settings_.serverUser.c_str());
    curl_easy_setopt(easy_, CURLOPT_PASSWORD, settings_.serverPassword.c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  } else {
    curl_easy_setopt(easy_, CURLOPT_USERNAME, nullptr);
    curl_easy_setopt(easy_, CURLOPT_PASSWORD, nullptr);
  }

  if (curl_multi_add_handle(multi_, easy_) == CURLM_OK)
    attached_ = true;
  else
    Finish(kErrorInternalError);
}

void CurlTransfer::HandleFinishedHop(CURLcode result) {
  curl_multi_remove_handle(multi_, easy_);
  attached_ = false;
  if (result == CURLE_OK && hopIsRedirect_) {
    if (!RedirectKeepsMethod(status_, method_)) {
      method_ = "GET";
      sendBody_ = false;
    }
    // A body the caller wrote piece by piece is gone and can't be repeated;
    // WinHTTP hands such a request back to be sent again.
    if (sendBody_ && Streamed()) {
      Finish(kErrorResendRequest);
      return;
    }
    url_ = nextUrl_;
    StartHop();
    return;
  }
  if (result != CURLE_OK) {
    Finish(redirectFailed_ ? kErrorRedirectFailed : MapError(result, easy_));
    return;
  }
  Finish(headersReady_ ? 0 : kErrorConnectionError);
}

void CurlTransfer::Finish(std::uint32_t error) {
  if (attached_)
    curl_multi_remove_handle(multi_, easy_);
  attached_ = false;
  done_ = true;
  error_ = error;
}

// At the end of a response's headers: an interim response waits for the real
// one; a redirect that will be followed stays invisible; anything else is the
// final response.
void CurlTransfer::OnHeadersEnd() {
  block_ += "\r\n";
  if (status_ >= 100 && status_ < 200)
    return;
  if (settings_.redirects && IsFollowedStatus(status_) && !location_.empty()) {
    CURLU* target = curl_url();
    const bool resolved = curl_url_set(target, CURLUPART_URL, url_.c_str(), 0) == CURLUE_OK &&
                          curl_url_set(target, CURLUPART_URL,
                                       EscapeForRequestLine(location_).c_str(), 0) == CURLUE_OK;
    const std::string scheme = resolved ? Lower(UrlPart(target, CURLUPART_SCHEME)) : "";
    nextUrl_ = resolved ? UrlPart(target, CURLUPART_URL) : "";
    curl_url_cleanup(target);
    // WinHTTP's default policy: never from HTTPS down to HTTP. Such a
    // redirect, like one to another scheme, is handed back unfollowed.
    const bool downgrade = Lower(url_).starts_with("https:") && scheme == "http";
    // A body goes only to the origin it was written for (an upload, a
    // password): a redirect that would repeat it elsewhere is handed back
    // unfollowed too.
    const bool bodyLeaves =
        sendBody_ && RedirectKeepsMethod(status_, method_) && !SameOriginAsFirst(nextUrl_);
    if ((scheme == "http" || scheme == "https") && !downgrade && !bodyLeaves) {
      if (++redirects_ > kMaxRedirects) {
        redirectFailed_ = true;
        return;
      }
      hopIsRedirect_ = true;
      return;
    }
  }
  finalHeaders_ = block_;
  headersReady_ = true;
}

std::size_t CurlTransfer::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto* t = static_cast<CurlTransfer*>(self);
  const std::size_t total = size * count;
  t->lastActivity_ = Clock::now();
  if (t->redirectFailed_)
    return 0;  // fails the transfer
  if (t->headersReady_)
    return total;  // trailers after the final body are not part of the block

  std::string line(data, total);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  if (line.starts_with("HTTP/")) {
    t->anyResponse_ = true;
    t->answered_ = true;
    t->block_.clear();
    t->location_.clear();
    const std::size_t space = line.find(' ');
    t->status_ = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
  }
  if (line.empty()) {
    t->OnHeadersEnd();
    return t->redirectFailed_ ? 0 : total;
  }
  t->block_ += line + "\r\n";
  if (HeaderName(line) == "location") {
    std::string value = line.substr(line.find(':') + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    t->location_ = value;
  }
  return total;
}

std::size_t CurlTransfer::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto* t = static_cast<CurlTransfer*>(self);
  const std::size_t total = size * count;
  t->lastActivity_ = Clock::now();
  if (t->hopIsRedirect_)
    return total;  // a followed redirect's body is read and dropped
  if (t->Unread() >= kBufferCap) {
    t->receivePaused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  t->pending_.append(data, total);
  return total;
}

// The body as Send and Write hand it over: what Send gave, then the buffer of
// the Write under way. Between Writes there is nothing to give yet, and
// sending pauses until the next one.
std::size_t CurlTransfer::OnRead(char* buffer, std::size_t size, std::size_t count, void* self) {
  auto* t = static_cast<CurlTransfer*>(self);
  t->lastActivity_ = Clock::now();
  const std::size_t room = size * count;
  std::size_t n = 0;
  if (t->bodyOffset_ < t->optionalLength_) {
    n = std::min<std::uint64_t>(room, t->optionalLength_ - t->bodyOffset_);
    std::memcpy(buffer, t->optional_ + t->bodyOffset_, n);
  } else if (t->writeOffset_ < t->writeLength_) {
    n = std::min(room, t->writeLength_ - t->writeOffset_);
    std::memcpy(buffer, t->writeData_ + t->writeOffset_, n);
    t->writeOffset_ += n;
  } else if (t->bodyOffset_ < t->bodyLength_) {
    t->sendPaused_ = true;
    return CURL_READFUNC_PAUSE;
  }
  t->bodyOffset_ += n;
  return n;
}

// libcurl rewinds the body when a reused connection turns out closed and the
// request has to go again; only what Send was given can be read again.
int CurlTransfer::OnSeek(void* self, curl_off_t offset, int origin) {
  auto* t = static_cast<CurlTransfer*>(self);
  const std::uint64_t rewindable = t->Streamed() ? t->optionalLength_ : t->bodyLength_;
  if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > rewindable ||
      (t->Streamed() && t->bodyOffset_ > t->optionalLength_))
    return CURL_SEEKFUNC_CANTSEEK;
  t->bodyOffset_ = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// Called once the connection (TLS included) stands and the request is about
// to go: from here on the send and receive limits apply.
int CurlTransfer::OnPrereq(void* self, char*, char*, int, int) {
  auto* t = static_cast<CurlTransfer*>(self);
  t->requestGoingOut_ = true;
  t->lastActivity_ = Clock::now();
  return CURL_PREREQFUNC_OK;
}

CURLcode CurlTransfer::OnSslContext(CURL*, void* sslContext, void* self) {
  auto* t = static_cast<CurlTransfer*>(self);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  if (!store || X509_STORE_load_file(store, t->settings_.extraCaFile.c_str()) != 1)
    return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

bool CurlTransfer::SameOriginAsFirst(const std::string& url) const {
  return Origin(url) == Origin(settings_.url);
}

}  // namespace qp::winhttp
