// The transport is WinHTTP itself: every call forwards with its arguments
// unchanged. char16_t strings are WCHAR strings on Windows, and our handle
// type stands for WinHTTP's HINTERNET. Certificates are checked as WinHTTP
// checks them by default: no SECURITY_FLAG_IGNORE_* is ever set on a request
// of the program's (only on the bare look at a certificate below, which
// carries nothing). Two things are added to what WinHTTP does alone: every
// session asks for TLS 1.2 or later, and a refused certificate is reported
// by its reason's own code.

#include <windows.h>
// After windows.h, which they need.
#include <wincrypt.h>
#include <winhttp.h>

#include <map>
#include <mutex>
#include <string>

#include "platform/winhttp.h"

namespace qp::winhttp {

// Our names for WinHTTP's constants are the SDK's values.
static_assert(kAccessTypeNoProxy == WINHTTP_ACCESS_TYPE_NO_PROXY);
static_assert(kAccessTypeNamedProxy == WINHTTP_ACCESS_TYPE_NAMED_PROXY);
static_assert(kSchemeHttp == INTERNET_SCHEME_HTTP);
static_assert(kSchemeHttps == INTERNET_SCHEME_HTTPS);
static_assert(kDefaultHttpPort == INTERNET_DEFAULT_HTTP_PORT);
static_assert(kDefaultHttpsPort == INTERNET_DEFAULT_HTTPS_PORT);
static_assert(kFlagSecure == WINHTTP_FLAG_SECURE);
static_assert(kAuthTargetServer == WINHTTP_AUTH_TARGET_SERVER);
static_assert(kAuthTargetProxy == WINHTTP_AUTH_TARGET_PROXY);
static_assert(kAuthSchemeBasic == WINHTTP_AUTH_SCHEME_BASIC);
static_assert(kOptionReceiveResponseTimeout == WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT);
static_assert(kOptionDisableFeature == WINHTTP_OPTION_DISABLE_FEATURE);
static_assert(kOptionEnableFeature == WINHTTP_OPTION_ENABLE_FEATURE);
static_assert(kDisableCookies == WINHTTP_DISABLE_COOKIES);
static_assert(kDisableRedirects == WINHTTP_DISABLE_REDIRECTS);
static_assert(kEnableSslRevocation == WINHTTP_ENABLE_SSL_REVOCATION);
static_assert(kAddReqFlagAdd == WINHTTP_ADDREQ_FLAG_ADD);
static_assert(kQueryRawHeadersCrlf == WINHTTP_QUERY_RAW_HEADERS_CRLF);
static_assert(kErrorInvalidHandle == ERROR_INVALID_HANDLE);
static_assert(kErrorInvalidParameter == ERROR_INVALID_PARAMETER);
static_assert(kErrorInsufficientBuffer == ERROR_INSUFFICIENT_BUFFER);
static_assert(kErrorTimeout == ERROR_WINHTTP_TIMEOUT);
static_assert(kErrorInternalError == ERROR_WINHTTP_INTERNAL_ERROR);
static_assert(kErrorInvalidUrl == ERROR_WINHTTP_INVALID_URL);
static_assert(kErrorUnrecognizedScheme == ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
static_assert(kErrorNameNotResolved == ERROR_WINHTTP_NAME_NOT_RESOLVED);
static_assert(kErrorOperationCancelled == ERROR_WINHTTP_OPERATION_CANCELLED);
static_assert(kErrorInvalidOption == ERROR_WINHTTP_INVALID_OPTION);
static_assert(kErrorIncorrectHandleType == ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
static_assert(kErrorIncorrectHandleState == ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
static_assert(kErrorCannotConnect == ERROR_WINHTTP_CANNOT_CONNECT);
static_assert(kErrorConnectionError == ERROR_WINHTTP_CONNECTION_ERROR);
static_assert(kErrorResendRequest == ERROR_WINHTTP_RESEND_REQUEST);
static_assert(kErrorHeaderNotFound == ERROR_WINHTTP_HEADER_NOT_FOUND);
static_assert(kErrorRedirectFailed == ERROR_WINHTTP_REDIRECT_FAILED);
static_assert(kErrorSecureFailure == ERROR_WINHTTP_SECURE_FAILURE);
static_assert(kErrorSecureCertDateInvalid == ERROR_WINHTTP_SECURE_CERT_DATE_INVALID);
static_assert(kErrorSecureCertCnInvalid == ERROR_WINHTTP_SECURE_CERT_CN_INVALID);
static_assert(kErrorSecureInvalidCa == ERROR_WINHTTP_SECURE_INVALID_CA);
static_assert(kErrorSecureCertRevFailed == ERROR_WINHTTP_SECURE_CERT_REV_FAILED);
static_assert(kErrorSecureInvalidCert == ERROR_WINHTTP_SECURE_INVALID_CERT);
static_assert(kErrorSecureCertRevoked == ERROR_WINHTTP_SECURE_CERT_REVOKED);
static_assert(kErrorSecureCertWrongUsage == ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE);
static_assert(kErrorSecureChannelError == ERROR_WINHTTP_SECURE_CHANNEL_ERROR);
static_assert(kErrorClientAuthCertNeeded == ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED);
static_assert(kWantPart == static_cast<DWORD>(-1));
static_assert(sizeof(char16_t) == sizeof(WCHAR));

namespace {

LPCWSTR W(const char16_t* text) {
  return reinterpret_cast<LPCWSTR>(text);
}

::HINTERNET Native(HINTERNET handle) {
  return reinterpret_cast<::HINTERNET>(handle);
}

HINTERNET Ours(::HINTERNET handle) {
  return reinterpret_cast<HINTERNET>(handle);
}

// Windows 7's WinHTTP offers TLS 1.0 alone unless the program asks for more,
// and servers that still take TLS 1.0 are few. Each set is tried in turn: a
// system that knows no TLS 1.3 refuses the first, one without the TLS 1.2
// update refuses both and keeps its default, whose failed handshake then
// says so.
void AskForCurrentTls(::HINTERNET session) {
  static const DWORD kProtocolSets[] = {
      WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3,
      WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2,
  };
  for (DWORD protocols : kProtocolSets) {
    if (::WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols))
      return;
  }
}

// WinHTTP tells why a secure connection failed only to a status callback,
// which in synchronous use runs on the calling thread during the call.
thread_local DWORD secure_failure_flags = 0;

void CALLBACK NoteSecureFailure(::HINTERNET, DWORD_PTR, DWORD status, LPVOID information,
                                DWORD length) {
  if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && information && length >= sizeof(DWORD))
    secure_failure_flags = *static_cast<const DWORD*>(information);
}

// The code that names the reason the callback was told; the most telling
// reason first.
DWORD SecureFailureCode(DWORD flags) {
  static const struct {
    DWORD flag;
    DWORD code;
  } kReasons[] = {
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, ERROR_WINHTTP_SECURE_CERT_REVOKED},
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, ERROR_WINHTTP_SECURE_INVALID_CA},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, ERROR_WINHTTP_SECURE_CERT_CN_INVALID},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, ERROR_WINHTTP_SECURE_CERT_DATE_INVALID},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE, ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE},
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, ERROR_WINHTTP_SECURE_INVALID_CERT},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, ERROR_WINHTTP_SECURE_CERT_REV_FAILED},
      {WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, ERROR_WINHTTP_SECURE_CHANNEL_ERROR},
  };
  for (const auto& reason : kReasons) {
    if (flags & reason.flag)
      return reason.code;
  }
  return ERROR_WINHTTP_SECURE_FAILURE;
}

// The code that names why this chain, checked as WinHTTP checks a server's,
// fails for this host; 0 when it does not fail.
DWORD CertificateFailureCode(PCCERT_CONTEXT certificate, const std::wstring& host) {
  CERT_CHAIN_PARA chainPara{};
  chainPara.cbSize = sizeof chainPara;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!::CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &chainPara,
                                 CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT, nullptr, &chain))
    return ERROR_WINHTTP_SECURE_INVALID_CERT;
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
  CERT_CHAIN_POLICY_PARA policyPara{};
  policyPara.cbSize = sizeof policyPara;
  policyPara.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  const BOOL checked =
      ::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policyPara, &status);
  const DWORD trust = chain->TrustStatus.dwErrorStatus;
  ::CertFreeCertificateChain(chain);
  if (!checked)
    return ERROR_WINHTTP_SECURE_INVALID_CERT;
  // Wine's SSL policy passes a chain that stops short of any root (a server
  // certificate from an authority the store does not know), where Windows
  // says CERT_E_CHAINING; the chain itself tells.
  if (status.dwError == 0 && (trust & (CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_UNTRUSTED_ROOT)))
    return ERROR_WINHTTP_SECURE_INVALID_CA;
  static const struct {
    HRESULT error;
    DWORD code;
  } kReasons[] = {
      {static_cast<HRESULT>(CERT_E_UNTRUSTEDROOT), ERROR_WINHTTP_SECURE_INVALID_CA},
      {static_cast<HRESULT>(CERT_E_CHAINING), ERROR_WINHTTP_SECURE_INVALID_CA},
      {static_cast<HRESULT>(CERT_E_UNTRUSTEDTESTROOT), ERROR_WINHTTP_SECURE_INVALID_CA},
      {static_cast<HRESULT>(CERT_E_CN_NO_MATCH), ERROR_WINHTTP_SECURE_CERT_CN_INVALID},
      {static_cast<HRESULT>(CERT_E_EXPIRED), ERROR_WINHTTP_SECURE_CERT_DATE_INVALID},
      {static_cast<HRESULT>(CERT_E_VALIDITYPERIODNESTING), ERROR_WINHTTP_SECURE_CERT_DATE_INVALID},
      {static_cast<HRESULT>(CERT_E_WRONG_USAGE), ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE},
      {static_cast<HRESULT>(CRYPT_E_REVOKED), ERROR_WINHTTP_SECURE_CERT_REVOKED},
      {static_cast<HRESULT>(CRYPT_E_NO_REVOCATION_CHECK), ERROR_WINHTTP_SECURE_CERT_REV_FAILED},
      {static_cast<HRESULT>(CRYPT_E_REVOCATION_OFFLINE), ERROR_WINHTTP_SECURE_CERT_REV_FAILED},
  };
  if (status.dwError == 0)
    return 0;
  for (const auto& reason : kReasons) {
    if (static_cast<HRESULT>(status.dwError) == reason.error)
      return reason.code;
  }
  return ERROR_WINHTTP_SECURE_INVALID_CERT;
}

// Some WinHTTPs (Wine's) end every refused certificate as a failed secure
// channel and never tell the status callback why, so a user would be told
// the connection failed when the server's certificate is what is wrong. To
// tell the two apart, a second request goes to the same host and port with
// the certificate checks off, only to see the certificate: a HEAD of "/"
// with no header, cookie or body of ours, closed once sent, its answer
// never read, and its connection never kept for another request. Its
// certificate is then checked here as WinHTTP would have.
// Where the handshake itself fails (no common protocol, say) the second one
// fails too and the failure stays a failed secure channel; where the
// callback told the reason this never runs.
DWORD DiagnoseSecureChannelError(::HINTERNET session, const std::wstring& host,
                                 INTERNET_PORT port) {
  DWORD failure = ERROR_WINHTTP_SECURE_CHANNEL_ERROR;
  ::HINTERNET probeConnect = ::WinHttpConnect(session, host.c_str(), port, 0);
  ::HINTERNET probe =
      probeConnect ? ::WinHttpOpenRequest(probeConnect, L"HEAD", L"/", nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE)
                   : nullptr;
  DWORD ignore = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                 SECURITY_FLAG_IGNORE_CERT_DATE_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
  DWORD noCookies = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS |
                    WINHTTP_DISABLE_AUTHENTICATION | WINHTTP_DISABLE_KEEP_ALIVE;
  PCCERT_CONTEXT certificate = nullptr;
  DWORD certificateSize = sizeof certificate;
  if (probe && ::WinHttpSetOption(probe, WINHTTP_OPTION_SECURITY_FLAGS, &ignore, sizeof ignore) &&
      ::WinHttpSetOption(probe, WINHTTP_OPTION_DISABLE_FEATURE, &noCookies, sizeof noCookies) &&
      ::WinHttpSendRequest(probe, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                           0) &&
      ::WinHttpQueryOption(probe, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate,
                           &certificateSize) &&
      certificate) {
    if (DWORD code = CertificateFailureCode(certificate, host))
      failure = code;
    ::CertFreeCertificateContext(certificate);
  }
  if (probe)
    ::WinHttpCloseHandle(probe);
  if (probeConnect)
    ::WinHttpCloseHandle(probeConnect);
  return failure;
}

// Where each connect and request handle goes, for the second look above:
// Wine's WinHTTP answers neither WINHTTP_OPTION_URL nor
// WINHTTP_OPTION_PARENT_HANDLE on a request, so the handles are followed
// here from their opening to their closing.
struct Target {
  ::HINTERNET session = nullptr;
  std::wstring host;
  INTERNET_PORT port = 0;
};
std::mutex targets_mutex;
std::map<::HINTERNET, Target> targets;

void NoteTarget(::HINTERNET handle, Target target) {
  if (!handle)
    return;
  std::lock_guard<std::mutex> lock(targets_mutex);
  targets[handle] = std::move(target);
}

bool FindTarget(::HINTERNET handle, Target* target) {
  std::lock_guard<std::mutex> lock(targets_mutex);
  auto it = targets.find(handle);
  if (it == targets.end())
    return false;
  *target = it->second;
  return true;
}

void ForgetTarget(::HINTERNET handle) {
  std::lock_guard<std::mutex> lock(targets_mutex);
  targets.erase(handle);
}

// Runs one call that may open the secure connection on this request; after a
// secure failure the calling thread's last error names its reason.
template <typename Call>
BOOL WithSecureFailureReason(::HINTERNET request, Call call) {
  secure_failure_flags = 0;
  const BOOL ok = call();
  if (ok)
    return ok;
  const DWORD error = ::GetLastError();
  if (error == ERROR_WINHTTP_SECURE_FAILURE) {
    ::SetLastError(SecureFailureCode(secure_failure_flags));
  } else if (error == ERROR_WINHTTP_SECURE_CHANNEL_ERROR && secure_failure_flags == 0) {
    Target target;
    const DWORD code = FindTarget(request, &target)
                           ? DiagnoseSecureChannelError(target.session, target.host, target.port)
                           : error;
    ::SetLastError(code);
  }
  return ok;
}

class Win32Api : public Api {
 public:
  bool WinHttpCheckPlatform() override { return ::WinHttpCheckPlatform(); }

  bool WinHttpCrackUrl(const char16_t* url, std::uint32_t length, std::uint32_t flags,
                       UrlComponents* components) override {
    if (!components) {
      ::SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    // The record as the SDK lays it out, asking for the parts ours asks for.
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = components->schemeLength;
    parts.dwHostNameLength = components->hostNameLength;
    parts.dwUserNameLength = components->userNameLength;
    parts.dwPasswordLength = components->passwordLength;
    parts.dwUrlPathLength = components->urlPathLength;
    parts.dwExtraInfoLength = components->extraInfoLength;
    if (!::WinHttpCrackUrl(W(url), length, flags, &parts))
      return false;
    auto units = [](LPWSTR text) { return reinterpret_cast<const char16_t*>(text); };
    components->scheme = units(parts.lpszScheme);
    components->schemeLength = parts.dwSchemeLength;
    components->nScheme = parts.nScheme;
    components->hostName = units(parts.lpszHostName);
    components->hostNameLength = parts.dwHostNameLength;
    components->port = parts.nPort;
    components->userName = units(parts.lpszUserName);
    components->userNameLength = parts.dwUserNameLength;
    components->password = units(parts.lpszPassword);
    components->passwordLength = parts.dwPasswordLength;
    components->urlPath = units(parts.lpszUrlPath);
    components->urlPathLength = parts.dwUrlPathLength;
    components->extraInfo = units(parts.lpszExtraInfo);
    components->extraInfoLength = parts.dwExtraInfoLength;
    return true;
  }

  HINTERNET WinHttpOpen(const char16_t* agent, std::uint32_t accessType, const char16_t* proxyName,
                        const char16_t* proxyBypass, std::uint32_t flags) override {
    ::HINTERNET session = ::WinHttpOpen(W(agent), accessType, W(proxyName), W(proxyBypass), flags);
    if (session) {
      AskForCurrentTls(session);
      // Handles opened from the session inherit the callback.
      ::WinHttpSetStatusCallback(session, &NoteSecureFailure, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
                                 0);
    }
    return Ours(session);
  }

  bool WinHttpSetTimeouts(HINTERNET handle, int resolveTimeout, int connectTimeout, int sendTimeout,
                          int receiveTimeout) override {
    return ::WinHttpSetTimeouts(Native(handle), resolveTimeout, connectTimeout, sendTimeout,
                                receiveTimeout);
  }

  HINTERNET WinHttpConnect(HINTERNET session, const char16_t* serverName, std::uint16_t serverPort,
                           std::uint32_t reserved) override {
    ::HINTERNET connect = ::WinHttpConnect(Native(session), W(serverName), serverPort, reserved);
    if (connect && serverName)
      NoteTarget(connect, {Native(session), W(serverName), serverPort});
    return Ours(connect);
  }

  HINTERNET WinHttpOpenRequest(HINTERNET connect, const char16_t* verb, const char16_t* objectName,
                               const char16_t* version, const char16_t* referrer,
                               const char16_t** acceptTypes, std::uint32_t flags) override {
    ::HINTERNET request =
        ::WinHttpOpenRequest(Native(connect), W(verb), W(objectName), W(version), W(referrer),
                             reinterpret_cast<LPCWSTR*>(acceptTypes), flags);
    Target target;
    if (request && (flags & WINHTTP_FLAG_SECURE) && FindTarget(Native(connect), &target))
      NoteTarget(request, std::move(target));
    return Ours(request);
  }

  bool WinHttpSetCredentials(HINTERNET request, std::uint32_t authTargets, std::uint32_t authScheme,
                             const char16_t* userName, const char16_t* password,
                             void* authParams) override {
    return ::WinHttpSetCredentials(Native(request), authTargets, authScheme, W(userName),
                                   W(password), authParams);
  }

  bool WinHttpSetOption(HINTERNET handle, std::uint32_t option, const void* buffer,
                        std::uint32_t bufferLength) override {
    // The SDK's buffer is not const, though WinHTTP only reads it.
    return ::WinHttpSetOption(Native(handle), option, const_cast<void*>(buffer), bufferLength);
  }

  bool WinHttpAddRequestHeaders(HINTERNET request, const char16_t* headers, std::uint32_t length,
                                std::uint32_t modifiers) override {
    return ::WinHttpAddRequestHeaders(Native(request), W(headers), length, modifiers);
  }

  bool WinHttpSendRequest(HINTERNET request, const char16_t* headers, std::uint32_t headersLength,
                          const void* optional, std::uint32_t optionalLength,
                          std::uint32_t totalLength, std::uintptr_t context) override {
    return WithSecureFailureReason(Native(request), [&] {
      return ::WinHttpSendRequest(Native(request), W(headers), headersLength,
                                  const_cast<void*>(optional), optionalLength, totalLength,
                                  context);
    });
  }

  bool WinHttpWriteData(HINTERNET request, const void* buffer, std::uint32_t toWrite,
                        std::uint32_t* written) override {
    DWORD count = 0;
    const bool ok = WithSecureFailureReason(Native(request), [&] {
      return ::WinHttpWriteData(Native(request), buffer, toWrite, &count);
    });
    if (written)
      *written = count;
    return ok;
  }

  bool WinHttpReceiveResponse(HINTERNET request, void* reserved) override {
    return WithSecureFailureReason(
        Native(request), [&] { return ::WinHttpReceiveResponse(Native(request), reserved); });
  }

  bool WinHttpQueryDataAvailable(HINTERNET request, std::uint32_t* available) override {
    DWORD count = 0;
    const bool ok = ::WinHttpQueryDataAvailable(Native(request), &count);
    if (available)
      *available = count;
    return ok;
  }

  bool WinHttpReadData(HINTERNET request, void* buffer, std::uint32_t toRead,
                       std::uint32_t* read) override {
    DWORD count = 0;
    const bool ok = ::WinHttpReadData(Native(request), buffer, toRead, &count);
    if (read)
      *read = count;
    return ok;
  }

  bool WinHttpQueryHeaders(HINTERNET request, std::uint32_t infoLevel, const char16_t* name,
                           void* buffer, std::uint32_t* bufferLength,
                           std::uint32_t* index) override {
    DWORD length = bufferLength ? *bufferLength : 0;
    DWORD at = index ? *index : 0;
    const bool ok = ::WinHttpQueryHeaders(Native(request), infoLevel,
                                          name ? W(name) : WINHTTP_HEADER_NAME_BY_INDEX, buffer,
                                          &length, index ? &at : WINHTTP_NO_HEADER_INDEX);
    if (bufferLength)
      *bufferLength = length;
    if (index)
      *index = at;
    return ok;
  }

  bool WinHttpCloseHandle(HINTERNET handle) override {
    ForgetTarget(Native(handle));
    return ::WinHttpCloseHandle(Native(handle));
  }

  std::uint32_t GetLastError() override { return ::GetLastError(); }
};

}  // namespace

Api& SystemApi() {
  static Win32Api* api = new Win32Api;
  return *api;
}

std::unique_ptr<Api> NewSystemApiTrusting(const std::string&) {
  // WinHTTP trusts the system's certificate store and no file beside it;
  // adding to the store would change what every program on the system trusts.
  return nullptr;
}

}  // namespace qp::winhttp
