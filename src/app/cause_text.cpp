/*
 * Turns a failure's cause into the text shown after its message, and maps a file-open error to a
 * cause. Connection failures name the configured proxy when one is set. Wrong credentials point to
 * the settings file's path. An upload refusal adds the service's reason when it gave one. Every
 * other cause reads its own system text.
 */
#include "app/cause_text.h"

#include "app/settings.h"
#include "cloud/origins.h"
#include "platform/codepage.h"
#include "texts/system_texts.h"

namespace qp::app {

using cloud::Cause;

Text CauseText(const cloud::Failure& failure) {
  using codepage::SystemText;
  // Name resolution and connection failures go to the proxy when one is set, so the text blames
  // the proxy and tells where it is set instead of blaming the service.
  const bool toProxy =
      failure.cause == Cause::kNameNotResolved || failure.cause == Cause::kCannotConnect;
  if (toProxy && !cloud::Proxy().empty())
    return SystemText(texts::kCauseProxyUnreachable) + cloud::Proxy() +
           SystemText(texts::kProxySetIn);
  // Handled ahead of the switch so the text ends with the settings file's path, converted to text,
  // telling the user where to look.
  if (failure.cause == Cause::kWrongCredentials)
    return SystemText(texts::kCauseWrongCredentials) + SystemText(texts::kCheckSettingsFile) +
           codepage::PathToText(SettingsFilePath());
  const char* text = "";
  switch (failure.cause) {
    case Cause::kNone:
      // With no failure there is no cause to tell, so the result is empty.
      return {};
    case Cause::kFileMissing:
      text = texts::kCauseFileMissing;
      break;
    case Cause::kNotAFile:
      text = texts::kCauseNotAFile;
      break;
    case Cause::kFileUnreadable:
      text = texts::kCauseFileUnreadable;
      break;
    case Cause::kFileTooLarge:
      text = texts::kCauseFileTooLarge;
      break;
    case Cause::kFileChanged:
      text = texts::kCauseFileChanged;
      break;
    case Cause::kNameNotResolved:
      text = texts::kCauseNameNotResolved;
      break;
    case Cause::kCannotConnect:
      text = texts::kCauseCannotConnect;
      break;
    case Cause::kConnectionLost:
      text = texts::kCauseConnectionLost;
      break;
    case Cause::kTimedOut:
      text = texts::kCauseTimedOut;
      break;
    case Cause::kCertificateRejected:
      text = texts::kCauseCertificateRejected;
      break;
    case Cause::kSecureConnectionFailed:
      text = texts::kCauseSecureConnectionFailed;
      break;
    case Cause::kServerError:
      text = texts::kCauseServerError;
      break;
    case Cause::kNoAnswer:
      text = texts::kCauseNoAnswer;
      break;
    case Cause::kWrongCredentials:
      text = texts::kCauseWrongCredentials;
      break;
    case Cause::kUploadRefused:
      // An empty reason gives the bare refusal text with no separator; a reason such as "size"
      // gives the refusal text, the separator, then "size".
      if (failure.reason.empty())
        return codepage::SystemText(texts::kCauseUploadRefused);
      return codepage::SystemText(texts::kCauseUploadRefused) +
             codepage::SystemText(texts::kFileCauseSeparator) + failure.reason;
    case Cause::kShareLookupFailed:
      text = texts::kCauseShareLookupFailed;
      break;
    case Cause::kCancelled:
      text = texts::kCauseCancelled;
      break;
  }
  return codepage::SystemText(text);
}

Cause CauseOfOpenError(files::OpenError error) {
  switch (error) {
    case files::OpenError::kNone:
      return Cause::kNone;
    case files::OpenError::kMissing:
      return Cause::kFileMissing;
    case files::OpenError::kNotAFile:
      return Cause::kNotAFile;
    case files::OpenError::kUnreadable:
      return Cause::kFileUnreadable;
  }
  // A value outside the listed errors reads as unreadable, so a cause is still returned.
  return Cause::kFileUnreadable;
}

}  // namespace qp::app
