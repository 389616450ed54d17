#pragma once
// The public share link of a freshly uploaded file.

#include <atomic>

#include "cloud/failure.h"
#include "cloud/service_answers.h"
#include "platform/text.h"

namespace qp::cloud {

// Asks the console for the share data of the file `fileId`: the share
// identifier, and the password when the share has one on. The id is "" when
// the answer gives none that makes a link (a failed request, an answer that
// is not JSON, no info.f_id, one that is not letters and digits, or a
// password on without a usable one; see ReadShareAnswer), with the reason in
// `failure` when given. A request that fails on the way is sent again
// (retry.h); an answer the console gave is final. The requests refresh
// `sessionCookies`.
ShareAnswer FetchShare(const Text& fileId, Text* sessionCookies, Cause* failure = nullptr,
                       const std::atomic<bool>* cancel = nullptr);

struct ShareLink {
  // The share origin, "/" and the share identifier; "" for an empty
  // identifier, since the origin alone links to nothing.
  Text link;
  // What whoever gets the link must type to open it; "" when nothing.
  Text password;
};
ShareLink FetchShareLink(const Text& fileId, Text* sessionCookies, Cause* failure = nullptr,
                         const std::atomic<bool>* cancel = nullptr);

}  // namespace qp::cloud
