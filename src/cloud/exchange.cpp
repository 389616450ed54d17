#include "cloud/exchange.h"

#include "cloud/origins.h"
#include "http/http_request.h"

namespace qp::cloud {

Text Send(Exchange exchange) {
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
  return http::HttpRequest(args);
}

}  // namespace qp::cloud
