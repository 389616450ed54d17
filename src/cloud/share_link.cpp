/*
 * Posts task 22 with a file identifier to the account origin, resending failed requests through
 * WithRetries, and reads the share answer. FetchShare settles the reported cause, and
 * FetchShareLink reuses it and only prefixes the share origin.
 */
#include "cloud/share_link.h"

#include "cloud/exchange.h"
#include "cloud/origins.h"
#include "cloud/retry.h"
#include "cloud/service_answers.h"
#include "cloud/service_values.h"

namespace qp::cloud {

ShareAnswer FetchShare(const Text& fileId, Text* sessionCookies, Cause* failure,
                       const std::atomic<bool>* cancel) {
  const Reply reply = WithRetries(
      [&] {
        Exchange request;
        request.url = Origins().account + "/doupload.php";
        request.post = true;
        // Encoded so an identifier holding "&" or "=" cannot add fields to the body.
        request.bodyText = "task=22&file_id=" + PercentEncode(fileId);
        request.cookies = sessionCookies;
        request.cancel = cancel;
        return Send(std::move(request));
      },
      cancel);
  ShareAnswer share = ReadShareAnswer(reply.answer);
  // A usable id means success whatever the reply says; otherwise a transport failure such as
  // cancellation is passed on, and an answer without a usable id becomes kShareLookupFailed.
  if (failure)
    *failure = !share.id.empty()               ? Cause::kNone
               : reply.failure != Cause::kNone ? reply.failure
                                               : Cause::kShareLookupFailed;
  return share;
}

ShareLink FetchShareLink(const Text& fileId, Text* sessionCookies, Cause* failure,
                         const std::atomic<bool>* cancel) {
  ShareAnswer share = FetchShare(fileId, sessionCookies, failure, cancel);
  // Both fields empty; the cause was already set by FetchShare.
  if (share.id.empty())
    return {};
  return {Origins().share + "/" + share.id, std::move(share.password)};
}

}  // namespace qp::cloud
