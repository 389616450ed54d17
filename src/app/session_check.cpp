#include "app/session_check.h"

#include "app/program.h"
#include "app/settings.h"
#include "app/upload_job.h"
#include "cloud/account_login.h"
#include "cloud/exchange.h"
#include "cloud/origins.h"
#include "platform/codepage.h"
#include "platform/text_find.h"
#include "texts/system_texts.h"

namespace qp::app {
namespace {

using codepage::SystemText;

// Shows a failure and ends the program; the caller returns right after.
void Fail(const char* utf8) {
  ShowMessage(SystemText(utf8), gui::kMbOk | gui::kMbIconError, SystemText(texts::kErrorCaption));
  ExitProgram();
}

// Signs in and keeps the new cookie text in the settings file; false when the
// console refused.
bool SignIn(const Text& username, const Text& password) {
  if (!cloud::AccountLogin(username, password, &SessionCookies()))
    return false;
  // An answer that set no cookie leaves no key behind, so the next run reads
  // the cookie text as empty.
  if (SessionCookies().empty())
    RemoveSetting("cookies");
  else
    WriteSetting("cookies", SessionCookies());
  return true;
}

// The file must be one that can be sent before anything goes over the
// network: a regular file, there and readable. A pipe or a device is
// refused without waiting on it.
bool FileCanBeSent() {
  if (FileToPublish().Open(Arguments().front()) == files::OpenError::kNone)
    return true;
  Fail(texts::kUploadFailed);
  return false;
}

// The console's disk page, with the saved cookies; the answer's cookies are
// merged into SessionCookies for the upload's requests.
bool SavedSessionAccepted() {
  cloud::Exchange probe;
  probe.url = cloud::Origins().account + "/mydisk.php";
  probe.cookies = &SessionCookies();
  return text::ContainsText(cloud::Send(std::move(probe)), SystemText(texts::kSignedInPageMarker));
}

}  // namespace

void CheckSession(const Text& username, const Text& password) {
  Text status;
  if (!SessionCookies().empty()) {
    ShowUploadLook();
    if (!FileCanBeSent())
      return;
    if (SavedSessionAccepted()) {
      status = SystemText(texts::kStatusUploading);
    } else if (SignIn(username, password)) {
      status = SystemText(texts::kStatusSignedIn);
    } else {
      Fail(texts::kSavedSessionSignInFailed);
      return;
    }
  } else if (!username.empty() && !password.empty()) {
    if (!FileCanBeSent())
      return;
    if (!SignIn(username, password)) {
      Fail(texts::kSignInFailed);
      return;
    }
    status = SystemText(texts::kStatusSignedIn);
  } else {
    // Which file to fill in: beside the executable, or in the user's own
    // settings folder when the program is installed where the user can't
    // write.
    ShowMessage(
        SystemText(texts::kNoAccount) + SystemText(texts::kFillInSettings) + SettingsFilePath(),
        gui::kMbOk | gui::kMbIconError, SystemText(texts::kErrorCaption));
    ShowAssociationLookAfterMissingAccount();
    // The keys are set out ready to be filled in, but what the user has
    // written stays: a value is never written back, since one read cut to
    // the read buffer would replace a longer one.
    if (username.empty())
      WriteSetting("username", "");
    if (password.empty())
      WriteSetting("password", "");
    WriteSetting("cookies", "");
    return;
  }
  SetStatusText(status);
  // Nothing waits for the worker. One that can't start would leave the
  // status line up for ever with nothing published, so that ends as a failed
  // upload does.
  if (!StartWorkerThread(UploadJob))
    Fail(texts::kUploadFailed);
}

}  // namespace qp::app
