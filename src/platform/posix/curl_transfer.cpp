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

std::string Lower(std::string text) {
  for (char& c : text)
    c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

// The header's name, lower-cased, for "Name: value" (or "Name;").
std::string HeaderName(const std::string& line) {
  return Lower(line.substr(0, line.find_first_of(":;")));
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

ConnectionCache::ConnectionCache() {
  share_ = curl_share_init();
  if (!share_)
    return;
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &ConnectionCache::Lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &ConnectionCache::Unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

ConnectionCache::~ConnectionCache() {
  if (share_)
    curl_share_cleanup(share_);
}

void ConnectionCache::Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<ConnectionCache*>(self)->mutexes_[data].lock();
}

void ConnectionCache::Unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<ConnectionCache*>(self)->mutexes_[data].unlock();
}

CurlTransfer::CurlTransfer(TransferSettings settings, std::shared_ptr<ConnectionCache> cache,
                           const std::atomic<bool>* closed)
    : settings_(std::move(settings)), cache_(std::move(cache)), closed_(closed) {
  multi_ = curl_multi_init();
  easy_ = curl_easy_init();
  if (!multi_ || !easy_)
    return;
  if (cache_ && cache_->get())
    curl_easy_setopt(easy_, CURLOPT_SHARE, cache_->get());

  // Headers that libcurl would add on its own and WinHTTP does not send are
  // switched off unless the caller gave them.
  auto append = [this](const std::string& line) {
    headerList_ = curl_slist_append(headerList_, line.c_str());
  };
  bool hasAccept = false, hasContentType = false;
  for (const std::string& line : settings_.headers) {
    const std::string name = HeaderName(line);
    hasAccept |= name == "accept";
    hasContentType |= name == "content-type";
    append(line);
  }
  if (!hasAccept)
    append("Accept:");
  if (!hasContentType)
    append("Content-Type:");
  append("Expect:");

  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  if (!settings_.agent.empty())
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, settings_.agent.c_str());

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
  // POST and PUT announce their length even when it is 0.
  sendBody_ = totalLength > 0 || settings_.method == "POST" || settings_.method == "PUT";
  Start();
  // A streamed body's rest is the caller's to write: sending is done once the
  // transfer asks for bytes it has not been given.
  const std::uint32_t error = Drive([this] {
    return (requestGoingOut_ && (!BodyStillGoingOut() || sendPaused_)) || anyResponse_;
  });
  // On loopback one step of libcurl can carry the exchange past the answer
  // and into a failure. Once the server has answered, the request went out:
  // what went wrong after that belongs to receiving, as it does in WinHTTP.
  return anyResponse_ ? 0 : error;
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
    if (closed_ && closed_->load()) {
      Finish(kErrorOperationCancelled);
      break;
    }
    int running = 0;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) {
      Finish(kErrorInternalError);
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy_)
        HandleFinished(message->data.result);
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

void CurlTransfer::Start() {
  lastActivity_ = Clock::now();
  const std::string& method = settings_.method;
  curl_easy_setopt(easy_, CURLOPT_URL, settings_.url.c_str());
  if (method == "HEAD") {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else if (sendBody_) {
    curl_easy_setopt(easy_, CURLOPT_POST, 1L);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyLength_));
    if (method != "POST")
      curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    if (method != "GET")
      curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
  if (settings_.serverCredentials) {
    curl_easy_setopt(easy_, CURLOPT_USERNAME, settings_.serverUser.c_str());
    curl_easy_setopt(easy_, CURLOPT_PASSWORD, settings_.serverPassword.c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  }

  if (curl_multi_add_handle(multi_, easy_) == CURLM_OK)
    attached_ = true;
  else
    Finish(kErrorInternalError);
}

void CurlTransfer::HandleFinished(CURLcode result) {
  curl_multi_remove_handle(multi_, easy_);
  attached_ = false;
  if (result != CURLE_OK) {
    Finish(MapError(result, easy_));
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
// one; anything else, a redirect included, is the response.
void CurlTransfer::OnHeadersEnd() {
  block_ += "\r\n";
  if (status_ >= 100 && status_ < 200)
    return;
  finalHeaders_ = block_;
  headersReady_ = true;
}

std::size_t CurlTransfer::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto* t = static_cast<CurlTransfer*>(self);
  const std::size_t total = size * count;
  t->lastActivity_ = Clock::now();
  if (t->headersReady_)
    return total;  // trailers after the final body are not part of the block

  std::string line(data, total);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.pop_back();
  if (line.starts_with("HTTP/")) {
    t->anyResponse_ = true;
    t->block_.clear();
    const std::size_t space = line.find(' ');
    t->status_ = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
  }
  if (line.empty()) {
    t->OnHeadersEnd();
    return total;
  }
  t->block_ += line + "\r\n";
  return total;
}

std::size_t CurlTransfer::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto* t = static_cast<CurlTransfer*>(self);
  const std::size_t total = size * count;
  t->lastActivity_ = Clock::now();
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

// libcurl rewinds the body to send the request again on a new connection
// when a kept one turns out closed. The server may have taken the first one
// whole (a dropped answer looks the same), so a body is never sent twice by
// the transport: the request fails, and the client decides what to resend.
int CurlTransfer::OnSeek(void*, curl_off_t, int) {
  return CURL_SEEKFUNC_CANTSEEK;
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

}  // namespace qp::winhttp
