#include "cloud/exchange.h"

#include "cloud/origins.h"
#include "http/http_request.h"
#include "platform/winhttp.h"

namespace qp::cloud {
namespace {

// The transport's failure code in the service client's terms.
Cause CauseOfTransportError(std::uint32_t error) {
  switch (error) {
    case winhttp::kErrorNameNotResolved:
      return Cause::kNameNotResolved;
    case winhttp::kErrorCannotConnect:
      return Cause::kCannotConnect;
    case winhttp::kErrorConnectionError:
    case winhttp::kErrorResendRequest:
      return Cause::kConnectionLost;
    case winhttp::kErrorTimeout:
      return Cause::kTimedOut;
    case winhttp::kErrorSecureCertDateInvalid:
    case winhttp::kErrorSecureCertCnInvalid:
    case winhttp::kErrorSecureInvalidCa:
    case winhttp::kErrorSecureCertRevFailed:
    case winhttp::kErrorSecureInvalidCert:
    case winhttp::kErrorSecureCertRevoked:
    case winhttp::kErrorSecureCertWrongUsage:
      return Cause::kCertificateRejected;
    // A secure failure that names no certificate is not read as one: the
    // handshake itself failed (no protocol in common, not a TLS server), or
    // the server wanted a client certificate.
    case winhttp::kErrorSecureChannelError:
    case winhttp::kErrorSecureFailure:
    case winhttp::kErrorClientAuthCertNeeded:
      return Cause::kSecureConnectionFailed;
    case winhttp::kErrorOperationCancelled:
      return Cause::kCancelled;
    default:
      return Cause::kNoAnswer;
  }
}

}  // namespace

bool Reply::Transient() const {
  return failure == Cause::kCannotConnect || failure == Cause::kConnectionLost ||
         failure == Cause::kTimedOut || failure == Cause::kServerError;
}

Reply Send(Exchange exchange) {
  http::HttpRequestArgs args;
  args.url = std::move(exchange.url);
  if (exchange.post)
    args.method = 1;
  // Left out unless given, so a GET carries no body and no extra lines.
  if (!exchange.bodyText.empty())
    args.bodyText = std::move(exchange.bodyText);
  if (!exchange.extraHeaders.empty())
    args.extraHeaders = std::move(exchange.extraHeaders);
  args.cookies = exchange.cookies;
  args.responseCookies = exchange.responseCookies;
  args.bodySource = exchange.bodySource;
  args.bodyProgress = std::move(exchange.progress);
  if (!Proxy().empty())
    args.proxy = Proxy();
  if (int timeout = PhaseTimeoutSeconds())
    args.timeoutSeconds = timeout;
  args.deadlineSeconds =
      ExchangeDeadlineSeconds(exchange.bodySource ? exchange.bodySource->Size() : 0);
  args.maxResponseBytes = kMaxAnswerBytes;
  args.cancel = exchange.cancel;
  http::HttpOutcome outcome;
  args.outcome = &outcome;

  Reply reply;
  reply.answer = http::HttpRequest(args);
  reply.bodyStarted = outcome.bodyStarted;
  reply.status = outcome.status;
  if (outcome.status == 0)
    reply.failure = CauseOfTransportError(outcome.transportError);
  else if (outcome.status >= 500)
    reply.failure = Cause::kServerError;
  return reply;
}

}  // namespace qp::cloud
