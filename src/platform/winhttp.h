#pragma once
// A WinHTTP-shaped transport: the synchronous WinHTTP calls the HTTP client
// makes, with WinHTTP's names, flags, option numbers and failure codes. On
// Windows it is WinHTTP itself; on POSIX a stand-in on libcurl with WinHTTP's
// semantics. Strings cross as NUL-terminated UTF-16 (char16_t, as WCHAR).
//
// The constants carry names of our own (kFlagSecure for
// WINHTTP_FLAG_SECURE), since the SDK defines WinHTTP's as macros; the
// Windows implementation checks each against the SDK's value.
//
// The calls live on an interface so that tests can wrap the real transport
// and make one call fail (LevelDB's Env pattern); the program uses
// SystemApi().

#include <cstdint>
#include <memory>
#include <string>

namespace qp::winhttp {

struct InternetObject;
using HINTERNET = InternetObject*;

// Access types of WinHttpOpen.
constexpr std::uint32_t kAccessTypeNoProxy = 1;
constexpr std::uint32_t kAccessTypeNamedProxy = 3;

// URL schemes WinHttpCrackUrl reports.
constexpr int kSchemeHttp = 1;
constexpr int kSchemeHttps = 2;
constexpr std::uint16_t kDefaultHttpPort = 80;
constexpr std::uint16_t kDefaultHttpsPort = 443;

constexpr std::uint32_t kFlagSecure = 0x00800000;

constexpr std::uint32_t kAuthTargetServer = 0;
constexpr std::uint32_t kAuthTargetProxy = 1;
constexpr std::uint32_t kAuthSchemeBasic = 1;

// Options of WinHttpSetOption; the value is a 4-byte flag set.
constexpr std::uint32_t kOptionReceiveResponseTimeout = 7;  // milliseconds for all headers
constexpr std::uint32_t kOptionDisableFeature = 63;
constexpr std::uint32_t kOptionEnableFeature = 79;
constexpr std::uint32_t kDisableCookies = 1;
constexpr std::uint32_t kDisableRedirects = 2;
constexpr std::uint32_t kEnableSslRevocation = 1;

constexpr std::uint32_t kAddReqFlagAdd = 0x20000000;

constexpr std::uint32_t kQueryRawHeadersCrlf = 22;

// Failure codes, read with GetLastError() after a call returns false or null.
constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorInsufficientBuffer = 122;
constexpr std::uint32_t kErrorTimeout = 12002;
constexpr std::uint32_t kErrorInternalError = 12004;
constexpr std::uint32_t kErrorInvalidUrl = 12005;
constexpr std::uint32_t kErrorUnrecognizedScheme = 12006;
constexpr std::uint32_t kErrorNameNotResolved = 12007;
constexpr std::uint32_t kErrorOperationCancelled = 12017;
constexpr std::uint32_t kErrorInvalidOption = 12009;
constexpr std::uint32_t kErrorIncorrectHandleType = 12018;
constexpr std::uint32_t kErrorIncorrectHandleState = 12019;
constexpr std::uint32_t kErrorCannotConnect = 12029;
constexpr std::uint32_t kErrorConnectionError = 12030;
constexpr std::uint32_t kErrorResendRequest = 12032;
constexpr std::uint32_t kErrorHeaderNotFound = 12150;
constexpr std::uint32_t kErrorRedirectFailed = 12156;
// The server's certificate was refused, each code naming why. WinHTTP itself
// reports them all as kErrorSecureFailure and tells the reason to a status
// callback; the Windows transport hands on the reason's own code.
constexpr std::uint32_t kErrorSecureCertDateInvalid = 12037;
constexpr std::uint32_t kErrorSecureCertCnInvalid = 12038;
constexpr std::uint32_t kErrorSecureInvalidCa = 12045;
constexpr std::uint32_t kErrorSecureCertRevFailed = 12057;  // revocation could not be checked
constexpr std::uint32_t kErrorSecureInvalidCert = 12169;
constexpr std::uint32_t kErrorSecureCertRevoked = 12170;
constexpr std::uint32_t kErrorSecureCertWrongUsage = 12179;
// The secure connection failed before any certificate was judged: no
// protocol version or cipher in common, or a server that does not speak TLS.
constexpr std::uint32_t kErrorSecureChannelError = 12157;
// The server asked for a client certificate, which we never have.
constexpr std::uint32_t kErrorClientAuthCertNeeded = 12044;
// A secure failure the transport could not tell more about.
constexpr std::uint32_t kErrorSecureFailure = 12175;

// Any of the above: the secure connection never came about.
constexpr bool IsSecureFailure(std::uint32_t error) {
  switch (error) {
    case kErrorSecureCertDateInvalid:
    case kErrorSecureCertCnInvalid:
    case kErrorSecureInvalidCa:
    case kErrorSecureCertRevFailed:
    case kErrorSecureInvalidCert:
    case kErrorSecureCertRevoked:
    case kErrorSecureCertWrongUsage:
    case kErrorSecureChannelError:
    case kErrorClientAuthCertNeeded:
    case kErrorSecureFailure:
      return true;
    default:
      return false;
  }
}

// URL_COMPONENTS. A part whose length is set to kWantPart on input comes back
// as a pointer into the URL and a length in characters; a part left at 0 is
// not reported. The scheme number and the port are always reported.
constexpr std::uint32_t kWantPart = 0xFFFFFFFF;
struct UrlComponents {
  const char16_t* scheme = nullptr;
  std::uint32_t schemeLength = 0;
  int nScheme = 0;
  const char16_t* hostName = nullptr;
  std::uint32_t hostNameLength = 0;
  std::uint16_t port = 0;
  const char16_t* userName = nullptr;
  std::uint32_t userNameLength = 0;
  const char16_t* password = nullptr;
  std::uint32_t passwordLength = 0;
  const char16_t* urlPath = nullptr;
  std::uint32_t urlPathLength = 0;
  const char16_t* extraInfo = nullptr;
  std::uint32_t extraInfoLength = 0;
};

// The WinHTTP calls, synchronous. Each returns false or a null handle on
// failure and leaves the reason for GetLastError() on the calling thread.
class Api {
 public:
  virtual ~Api() = default;

  virtual bool WinHttpCheckPlatform() = 0;
  // `length` 0 means the URL is NUL-terminated.
  virtual bool WinHttpCrackUrl(const char16_t* url, std::uint32_t length, std::uint32_t flags,
                               UrlComponents* components) = 0;
  // `proxyName` lists proxies as WinHTTP does: "host:port" for every scheme,
  // "http=host:port" for one scheme, entries separated by ';' or blanks.
  virtual HINTERNET WinHttpOpen(const char16_t* agent, std::uint32_t accessType,
                                const char16_t* proxyName, const char16_t* proxyBypass,
                                std::uint32_t flags) = 0;
  // Milliseconds; 0 or -1 means no limit. Handles opened later inherit them.
  virtual bool WinHttpSetTimeouts(HINTERNET handle, int resolveTimeout, int connectTimeout,
                                  int sendTimeout, int receiveTimeout) = 0;
  virtual HINTERNET WinHttpConnect(HINTERNET session, const char16_t* serverName,
                                   std::uint16_t serverPort, std::uint32_t reserved) = 0;
  virtual HINTERNET WinHttpOpenRequest(HINTERNET connect, const char16_t* verb,
                                       const char16_t* objectName, const char16_t* version,
                                       const char16_t* referrer, const char16_t** acceptTypes,
                                       std::uint32_t flags) = 0;
  virtual bool WinHttpSetCredentials(HINTERNET request, std::uint32_t authTargets,
                                     std::uint32_t authScheme, const char16_t* userName,
                                     const char16_t* password, void* authParams) = 0;
  virtual bool WinHttpSetOption(HINTERNET handle, std::uint32_t option, const void* buffer,
                                std::uint32_t bufferLength) = 0;
  // `length` in characters; 0xFFFFFFFF means NUL-terminated.
  virtual bool WinHttpAddRequestHeaders(HINTERNET request, const char16_t* headers,
                                        std::uint32_t length, std::uint32_t modifiers) = 0;
  // `optional` must stay valid until WinHttpReceiveResponse has returned: the
  // body is read from it while it goes out, never copied. A `totalLength`
  // beyond `optionalLength` announces the rest of the body, which the caller
  // then hands over with WinHttpWriteData before receiving the response.
  virtual bool WinHttpSendRequest(HINTERNET request, const char16_t* headers,
                                  std::uint32_t headersLength, const void* optional,
                                  std::uint32_t optionalLength, std::uint32_t totalLength,
                                  std::uintptr_t context) = 0;
  // Sends the next `toWrite` bytes of the body announced by WinHttpSendRequest
  // and returns once they have gone out (`buffer` is not kept). `written`
  // receives the count sent, 0 first of all.
  virtual bool WinHttpWriteData(HINTERNET request, const void* buffer, std::uint32_t toWrite,
                                std::uint32_t* written) = 0;
  virtual bool WinHttpReceiveResponse(HINTERNET request, void* reserved) = 0;
  virtual bool WinHttpQueryDataAvailable(HINTERNET request, std::uint32_t* available) = 0;
  virtual bool WinHttpReadData(HINTERNET request, void* buffer, std::uint32_t toRead,
                               std::uint32_t* read) = 0;
  // `bufferLength` in bytes: on kErrorInsufficientBuffer it receives the size
  // needed (terminator included); on success the bytes written without it.
  virtual bool WinHttpQueryHeaders(HINTERNET request, std::uint32_t infoLevel, const char16_t* name,
                                   void* buffer, std::uint32_t* bufferLength,
                                   std::uint32_t* index) = 0;
  virtual bool WinHttpCloseHandle(HINTERNET handle) = 0;

  // The reason of the calling thread's last failure.
  virtual std::uint32_t GetLastError() = 0;
};

// The platform's transport. The POSIX stand-in trusts the system's CA bundle
// and the build's QUILLPOST_CA_FILE.
Api& SystemApi();

// A transport that also trusts the CA certificates in `extraCaFile` (PEM), for
// tests whose servers use a CA made at test time. nullptr on Windows, where
// WinHTTP trusts the system's certificate store alone.
std::unique_ptr<Api> NewSystemApiTrusting(const std::string& extraCaFile);

// One open handle, closed through its Api when it goes away. Declare the
// session first and the request last so they close request first.
class Handle {
 public:
  Handle() = default;
  Handle(Api& api, HINTERNET handle) : api_(&api), handle_(handle) {}
  ~Handle() { Close(); }
  Handle(Handle&& other) noexcept : api_(other.api_), handle_(other.handle_) {
    other.handle_ = nullptr;
  }
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Close();
      api_ = other.api_;
      handle_ = other.handle_;
      other.handle_ = nullptr;
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void Close() {
    if (handle_)
      api_->WinHttpCloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  Api* api_ = nullptr;
  HINTERNET handle_ = nullptr;
};

}  // namespace qp::winhttp
