#pragma once
// The public share link of a freshly uploaded file.

#include <atomic>

#include "cloud/failure.h"
#include "platform/text.h"

namespace qp::cloud {

// Asks the console for the share data of the file `fileId` and returns the
// share identifier: "" when the answer has none (a failed request, an answer
// that is not JSON, no info.f_id, or one that is not text or not letters and
// digits), with the reason in `failure` when given. A request that fails on
// the way is sent again (retry.h); an answer the console gave is final. The
// requests refresh `sessionCookies`.
Text FetchShareId(const Text& fileId, Text* sessionCookies, Cause* failure = nullptr,
                  const std::atomic<bool>* cancel = nullptr);

// The share origin, "/" and the share identifier; "" for an empty identifier,
// since the origin alone links to nothing.
Text FetchShareLink(const Text& fileId, Text* sessionCookies, Cause* failure = nullptr,
                    const std::atomic<bool>* cancel = nullptr);

}  // namespace qp::cloud
