#include "cloud/share_link.h"

#include "cloud/exchange.h"
#include "cloud/origins.h"
#include "cloud/retry.h"
#include "cloud/service_answers.h"
#include "cloud/service_values.h"

namespace qp::cloud {

Text FetchShareId(const Text& fileId, Text* sessionCookies, Cause* failure,
                  const std::atomic<bool>* cancel) {
  const Reply reply = WithRetries(
      [&] {
        Exchange request;
        request.url = Origins().account + "/doupload.php";
        request.post = true;
        request.bodyText = "task=22&file_id=" + PercentEncode(fileId);
        request.cookies = sessionCookies;
        request.cancel = cancel;
        return Send(std::move(request));
      },
      cancel);
  const Text shareId = ShareIdOfAnswer(reply.answer);
  if (failure)
    *failure = !shareId.empty()                ? Cause::kNone
               : reply.failure != Cause::kNone ? reply.failure
                                               : Cause::kShareLookupFailed;
  return shareId;
}

Text FetchShareLink(const Text& fileId, Text* sessionCookies, Cause* failure,
                    const std::atomic<bool>* cancel) {
  Text shareId = FetchShareId(fileId, sessionCookies, failure, cancel);
  if (shareId.empty())
    return {};
  return Origins().share + "/" + shareId;
}

}  // namespace qp::cloud
