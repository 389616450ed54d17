#include "cloud/share_link.h"

#include "cloud/exchange.h"
#include "cloud/origins.h"
#include "cloud/service_answers.h"
#include "cloud/service_values.h"

namespace qp::cloud {

Text FetchShareId(const Text& fileId, Text* sessionCookies) {
  Exchange request;
  request.url = Origins().account + "/doupload.php";
  request.post = true;
  request.bodyText = "task=22&file_id=" + PercentEncode(fileId);
  request.cookies = sessionCookies;
  return ShareIdOfAnswer(Send(std::move(request)));
}

Text FetchShareLink(const Text& fileId, Text* sessionCookies) {
  Text shareId = FetchShareId(fileId, sessionCookies);
  if (shareId.empty())
    return {};
  return Origins().share + "/" + shareId;
}

}  // namespace qp::cloud
