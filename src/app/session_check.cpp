#include "app/session_check.h"

#include "app/cause_text.h"
#include "app/program.h"
#include "app/settings.h"
#include "app/sign_in_form.h"
#include "app/upload_job.h"
#include "cloud/account_login.h"
#include "cloud/exchange.h"
#include "cloud/origins.h"
#include "cloud/retry.h"
#include "platform/codepage.h"
#include "platform/text_find.h"
#include "texts/system_texts.h"

namespace qp::app {
namespace {

using codepage::SystemText;

// Shows a failure with its cause and ends the program; the caller returns
// right after. A cancelled sign-in ends quietly: the user has gone.
void Fail(const char* utf8, cloud::Cause cause) {
  if (cause == cloud::Cause::kCancelled)
    return;
  ShowMessage(WithDetails(SystemText(utf8), {CauseText({cause, {}})}),
              gui::kMbOk | gui::kMbIconError, SystemText(texts::kErrorCaption));
  ExitProgram();
}

// The value as the settings file must hold it to read it back unchanged: a
// read trims blanks and drops one pair of enclosing quotes, so a value that
// has either at its ends goes in quotes of its own.
Text AsStored(const Text& value) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                      value.back() == value.front();
  if (value.empty() || (!blank(value.front()) && !blank(value.back()) && !quoted))
    return value;
  return '"' + value + '"';
}

// The console's disk page, with the saved cookies; the answer's cookies are
// merged into SessionCookies for the upload's requests.
bool SavedSessionAccepted() {
  const cloud::Reply page = cloud::WithRetries(
      [] {
        cloud::Exchange probe;
        probe.url = cloud::Origins().account + "/mydisk.php";
        probe.cookies = &SessionCookies();
        probe.cancel = &CancelRequested();
        return cloud::Send(std::move(probe));
      },
      &CancelRequested());
  return text::ContainsText(page.answer, SystemText(texts::kSignedInPageMarker));
}

}  // namespace

cloud::Cause SignIn(const Text& username, const Text& password, bool keepAccount) {
  const cloud::Cause cause =
      cloud::AccountLogin(username, password, &SessionCookies(), &CancelRequested());
  if (cause != cloud::Cause::kNone)
    return cause;
  if (keepAccount) {
    // A window closed while the answer came is a sign-in the user gave up:
    // nothing of it is kept.
    if (CancelRequested())
      return cloud::Cause::kCancelled;
    WriteSetting("username", AsStored(username));
    WriteSetting("password", AsStored(password));
  }
  // An answer that set no cookie leaves no key behind, so the next run reads
  // the cookie text as empty.
  if (SessionCookies().empty())
    RemoveSetting("cookies");
  else
    WriteSetting("cookies", SessionCookies());
  return cause;
}

void CheckSession(const Text& username, const Text& password) {
  if (!SessionCookies().empty()) {
    ShowUploadLook();
  } else if (username.empty() || password.empty()) {
    // The window asks for the account itself, and keeps it once the
    // console took it; the terminal has no one to ask.
    if (!ProgramGui().IsTerminal()) {
      ShowSignInLook();
      return;
    }
    // Which file to fill in: beside the executable, or in the user's own
    // settings folder when the program is installed where the user can't
    // write.
    ShowMessage(SystemText(texts::kNoAccount) + SystemText(texts::kFillInSettings) +
                    codepage::PathToText(SettingsFilePath()),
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
  SetStatusText(SystemText(texts::kStatusSignedIn));
  // Nothing waits for the worker. One that can't start would leave the
  // status line up for ever with nothing published, so that ends as a failed
  // upload does.
  if (!StartUploadJob(username, password)) {
    ShowMessage(SystemText(texts::kUploadFailed), gui::kMbOk | gui::kMbIconError,
                SystemText(texts::kErrorCaption));
    ExitProgram();
  }
}

bool EstablishSession(const Text& username, const Text& password) {
  if (SessionCookies().empty()) {
    const cloud::Cause cause = SignIn(username, password);
    if (cause == cloud::Cause::kNone)
      return true;
    Fail(texts::kSignInFailed, cause);
    return false;
  }
  if (SavedSessionAccepted()) {
    SetStatusText(SystemText(texts::kStatusUploading));
    return true;
  }
  if (CancelRequested())
    return false;
  // The saved session is taken as expired: the saved username and password
  // are tried, even when one is missing, and the console's answer decides.
  const cloud::Cause cause = SignIn(username, password);
  if (cause == cloud::Cause::kNone)
    return true;
  Fail(texts::kSavedSessionSignInFailed, cause);
  return false;
}

}  // namespace qp::app
