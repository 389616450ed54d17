#include "app/sign_in_form.h"

#include <atomic>

#include "app/cause_text.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/session_check.h"
#include "app/upload_job.h"
#include "platform/codepage.h"
#include "texts/system_texts.h"

namespace qp::app {
namespace {

using codepage::SystemText;
using gui::ControlKind;

// Set on the UI thread when a sign-in starts, cleared by the worker when it
// was refused: one request at a time, however often 登录 is clicked.
std::atomic<bool> signing_in{false};

void SayOnNote(const char* utf8) {
  ProgramGui().SetText(form::kSignInNote, SystemText(utf8));
}

bool HasLineBreak(const Text& text) {
  return text.find_first_of("\r\n") != Text::npos;
}

// The worker's part: the sign-in, then the job the window was opened for.
// false when the console refused it, and the form waits for another try.
bool SignInAndGoOn(const Text& username, const Text& password) {
  const cloud::Cause cause = SignIn(username, password, /*keepAccount=*/true);
  if (cause == cloud::Cause::kCancelled)
    return true;  // the window is gone; the UI thread ends the program
  if (cause != cloud::Cause::kNone) {
    // The cookies of a refused sign-in are no session.
    SessionCookies().clear();
    // The form is where the account is fixed, not the settings file.
    ProgramGui().SetText(form::kSignInNote, cause == cloud::Cause::kWrongCredentials
                                                ? SystemText(texts::kCauseWrongCredentials)
                                                : CauseText({cause, {}}));
    return false;
  }
  ProgramGui().SetVisible(form::kSignInGroup, false);
  if (Arguments().empty()) {
    ShowAssociationLook();
    ShowRecentHistory();
    return true;
  }
  SetStatusText(SystemText(texts::kStatusUploading));
  ProgramGui().SetVisible(form::kStatusLabel, true);
  UploadJobSignedIn();
  return true;
}

}  // namespace

bool AccountSet(const Text& cookies, const Text& username, const Text& password) {
  return !cookies.empty() || (!username.empty() && !password.empty());
}

void AppendSignInControls(std::vector<gui::Control>* controls) {
  const gui::ControlId group = form::kSignInGroup;
  // Taller than the Send To group box, within the window, so that the note
  // line takes two lines of text.
  const gui::Control added[] = {
      {ControlKind::kGroupBox, SystemText("分组框_登录"), {}, 2, 10, 448, 80, "", false},
      {ControlKind::kLabel, SystemText("标签_用户名"), group, 10, 17, 44, 18,
       SystemText(texts::kUsernameLabel), true},
      {ControlKind::kTextEntry, SystemText("编辑框_用户名"), group, 58, 14, 118, 22, "", true},
      {ControlKind::kLabel, SystemText("标签_密码"), group, 184, 17, 30, 18,
       SystemText(texts::kPasswordLabel), true},
      {ControlKind::kPasswordEntry, SystemText("编辑框_密码"), group, 218, 14, 120, 22, "", true},
      {ControlKind::kButton, SystemText("按钮_登录"), group, 348, 13, 64, 24,
       SystemText(texts::kSignInButton), true},
      {ControlKind::kLabel, SystemText("标签_登录提示"), group, 12, 42, 424, 32, "", true},
  };
  controls->insert(controls->end(), std::begin(added), std::end(added));
}

void ShowSignInLook() {
  signing_in = false;
  ProgramGui().SetVisible(form::kStatusLabel, false);
  ProgramGui().SetVisible(form::kSignInGroup, true);
}

void OnSignInClicked() {
  if (signing_in)
    return;
  const Text username = ProgramGui().EnteredText(form::kUsernameEntry);
  const Text password = ProgramGui().EnteredText(form::kPasswordEntry);
  if (username.empty() || password.empty()) {
    SayOnNote(texts::kFillInBoth);
    return;
  }
  // A pasted line break would spill into lines of their own in the settings
  // file; the console would not take it either.
  if (HasLineBreak(username) || HasLineBreak(password)) {
    SayOnNote(texts::kNoLineBreaks);
    return;
  }
  SayOnNote(texts::kStatusSigningIn);
  signing_in = true;
  NoteJobStarted();
  // The next try may start only once this job counts as finished.
  if (StartWorkerThread([username, password] {
        const bool wentOn = SignInAndGoOn(username, password);
        NoteJobFinished();
        if (!wentOn)
          signing_in = false;
      }))
    return;
  NoteJobFinished();
  signing_in = false;
  SayOnNote(texts::kSavedSessionSignInFailed);
}

}  // namespace qp::app
