#pragma once
// Why publishing a file, or signing in, did not succeed: the service
// client's results carry it up to the application shell, which tells the
// user in its own words.

#include "platform/text.h"

namespace qp::cloud {

enum class Cause {
  kNone,
  // The file.
  kFileMissing,
  kNotAFile,  // a folder, a pipe or a device
  kFileUnreadable,
  kFileTooLarge,  // past what one request can carry
  kFileChanged,   // cut, grown or rewritten while it went out
  // The way to the service.
  kNameNotResolved,
  kCannotConnect,  // refused, or no route
  kConnectionLost,
  kTimedOut,
  kCertificateRejected,
  kSecureConnectionFailed,  // no secure connection came about, before any certificate
  kServerError,             // a 5xx status
  kNoAnswer,                // an answer the client could not take (too large, cut off)
  // What the service said.
  kWrongCredentials,
  kUploadRefused,      // with the service's own reason
  kShareLookupFailed,  // after the file was stored
  // The user stopped it.
  kCancelled,
};

struct Failure {
  Cause cause = Cause::kNone;
  // The service's own words, where it gave a reason (kUploadRefused).
  Text reason;
};

}  // namespace qp::cloud
