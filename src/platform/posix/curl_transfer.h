#pragma once
// One WinHTTP request's exchange on libcurl, driven step by step from the
// synchronous WinHTTP calls: send, write the rest of the body, receive the
// final response's headers, then drain the body as the caller reads it.
//
// The multi interface lets each call run the transfer only as far as it needs.
// A full body buffer pauses receiving until the caller reads, so a large
// download never sits in memory twice; a request body whose rest the caller
// has not written yet pauses sending, with its whole length announced, so a
// large upload never sits in memory at all. A redirect is never followed: its
// response is the response, as WinHTTP gives it with redirects disabled, and
// the HTTP client above decides where to go next.
//
// Connections stay open in the session's ConnectionCache for the next
// request to the same server, as WinHTTP keeps them in its session.

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qp::winhttp {

// Milliseconds per phase; 0 or less means no limit.
struct Timeouts {
  int resolve = 0;
  int connect = 60000;
  int send = 30000;
  int receive = 30000;
};

struct TransferSettings {
  std::string url;     // the first request's absolute URL
  std::string method;  // as the request line carries it
  std::string agent;   // User-Agent unless a header gives one
  std::string proxy;   // "http://host:port", or "" for a direct connection
  bool serverCredentials = false;
  std::string serverUser, serverPassword;
  bool proxyCredentials = false;
  std::string proxyUser, proxyPassword;
  std::vector<std::string> headers;  // "Name: value" lines, in the order added
  Timeouts timeouts;
  // Milliseconds to wait for the final response's headers, all told, from
  // the moment the caller asks for them; 0: no limit.
  std::uint32_t responseTimeout = 0;
  std::string extraCaFile;
};

// The connections, TLS sessions and name lookups that one WinHTTP session
// keeps for its requests, whichever thread runs them.
class ConnectionCache {
 public:
  ConnectionCache();
  ~ConnectionCache();
  ConnectionCache(const ConnectionCache&) = delete;
  ConnectionCache& operator=(const ConnectionCache&) = delete;
  CURLSH* get() const { return share_; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void Unlock(CURL*, curl_lock_data data, void* self);

  CURLSH* share_ = nullptr;
  std::mutex mutexes_[CURL_LOCK_DATA_LAST];
};

// Spaces, controls and bytes beyond ASCII percent-encoded, the rest kept:
// WinHTTP escapes what cannot travel in a request line and leaves existing
// escapes alone.
std::string EscapeForRequestLine(const std::string& text);

class CurlTransfer {
 public:
  // `cache` (may be null) lends and takes back connections; `closed` is set
  // from another thread to stop the transfer where it stands, as closing a
  // WinHTTP request handle stops the call that waits on it.
  CurlTransfer(TransferSettings settings, std::shared_ptr<ConnectionCache> cache,
               const std::atomic<bool>* closed);
  ~CurlTransfer();
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  // Each returns 0 or a WinHTTP error code.
  // Runs until the request and the `length` bytes of `body` have gone out;
  // the body is read from `body` while the exchange lasts, never copied.
  // `totalLength` beyond `length` announces more of the body, for Write.
  std::uint32_t Send(const std::uint8_t* body, std::size_t length, std::uint64_t totalLength);
  // Runs until the next `length` bytes of the body have gone out.
  std::uint32_t Write(const std::uint8_t* data, std::size_t length, std::uint32_t* written);
  // Runs until the final response's headers are in.
  std::uint32_t Receive();
  std::uint32_t QueryDataAvailable(std::uint32_t* available);
  std::uint32_t Read(std::uint8_t* buffer, std::uint32_t toRead, std::uint32_t* read);

  bool HeadersReady() const { return headersReady_; }
  // The final response's header block: status line, "Name: value" lines,
  // each ending in CR LF, then an empty line.
  const std::string& Headers() const { return finalHeaders_; }

 private:
  using Clock = std::chrono::steady_clock;
  template <typename Ready>
  std::uint32_t Drive(Ready ready);
  void Start();
  void HandleFinished(CURLcode result);
  void Finish(std::uint32_t error);
  void OnHeadersEnd();
  std::size_t Unread() const { return pending_.size() - pendingOffset_; }
  bool BodyStillGoingOut() const { return sendBody_ && bodyOffset_ < bodyLength_; }
  // Part of the body is still to come from Write.
  bool Streamed() const { return bodyLength_ > optionalLength_; }
  void UpdatePause();

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* self);
  static int OnSeek(void* self, curl_off_t offset, int origin);
  static int OnPrereq(void* self, char*, char*, int, int);
  static CURLcode OnSslContext(CURL*, void* sslContext, void* self);

  TransferSettings settings_;
  // Declared before the handles, so that it outlives them.
  std::shared_ptr<ConnectionCache> cache_;
  const std::atomic<bool>* closed_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* headerList_ = nullptr;
  bool attached_ = false;

  // The body is the part given to Send, then what each Write hands over
  // while it lasts.
  bool sendBody_ = false;
  const std::uint8_t* optional_ = nullptr;
  std::size_t optionalLength_ = 0;
  std::uint64_t bodyLength_ = 0;      // announced
  std::uint64_t bodyOffset_ = 0;      // taken by libcurl
  std::uint64_t bodyHandedOver_ = 0;  // given to Send and Write
  const std::uint8_t* writeData_ = nullptr;
  std::size_t writeLength_ = 0;
  std::size_t writeOffset_ = 0;
  bool sendPaused_ = false;  // waiting for the caller's next Write
  bool started_ = false;     // Send has run
  bool requestGoingOut_ = false;
  Clock::time_point lastActivity_;

  // The response as it comes in.
  std::string block_;
  int status_ = 0;
  bool anyResponse_ = false;

  std::string finalHeaders_;
  bool headersReady_ = false;
  std::optional<Clock::time_point> headersDue_;
  std::string pending_;
  std::size_t pendingOffset_ = 0;
  bool receivePaused_ = false;
  bool done_ = false;
  std::uint32_t error_ = 0;
};

}  // namespace qp::winhttp
