#pragma once
// The program's process-wide values and the operations every part of the
// application shell shares: the window's controls and looks, message boxes,
// the worker thread, waiting while messages are dispatched, and the orderly
// exit. Everything here reaches the system through one gui::Gui, so it runs
// the same against the GTK window, the terminal form and the tests' FakeGui.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gui.h"
#include "platform/text.h"

namespace qp::app {

// The controls of the main window by their roles; MainForm keeps the form's
// own names (分组框1, 标签1, 按钮_关联右键, 按钮_取消关联, 标签2) as their data.
namespace form {
constexpr gui::ControlId kAssociationGroup = 0;  // holds the hint and the two buttons
constexpr gui::ControlId kHintLabel = 1;
constexpr gui::ControlId kInstallButton = 2;
constexpr gui::ControlId kRemoveButton = 3;
constexpr gui::ControlId kStatusLabel = 4;  // the status line of upload mode
// The links, selectable, in the status line's place, where the clipboard
// could not take them.
constexpr gui::ControlId kLinkBox = 5;
// The sign-in while no account is set (sign_in_form.h), in the group box's
// place: a group of its own, its controls in this order after it.
constexpr gui::ControlId kSignInGroup = 6;
constexpr gui::ControlId kUsernameLabel = kSignInGroup + 1;
constexpr gui::ControlId kUsernameEntry = kSignInGroup + 2;
constexpr gui::ControlId kPasswordLabel = kSignInGroup + 3;
constexpr gui::ControlId kPasswordEntry = kSignInGroup + 4;
constexpr gui::ControlId kSignInButton = kSignInGroup + 5;
constexpr gui::ControlId kSignInNote = kSignInGroup + 6;  // "正在登录...", or what went wrong
// The last few published files, selectable, below the association group in
// a band of the window's own; shown with the association look only.
constexpr gui::ControlId kHistoryBox = kSignInNote + 1;
}  // namespace form

// The command-line arguments after the program's own path. Written on the UI
// thread before the worker starts, read by the worker afterwards, unlocked.
std::vector<Path>& Arguments();
// The session's cookie text, as read from the settings file and as every
// request that sends it rewrites it. Same threading as Arguments.
Text& SessionCookies();
// Frees Arguments and SessionCookies; runs on every orderly exit.
void ReleaseGlobals();

// Set once the user has closed the window, or interrupted the terminal form,
// while the upload job works: the job stops at its next step, and a request
// under way at its next piece.
const std::atomic<bool>& CancelRequested();
void RequestCancel();

// The upload job's life as the UI thread sees it: started, and finished
// without ending the process (cancelled, or leaving the window open).
void NoteJobStarted();
void NoteJobFinished();
bool JobRunning();
// Waits up to `milliseconds` for a running job to finish; true when none
// runs any more.
bool WaitForJob(std::uint32_t milliseconds);

// Set once the user has clicked into the window (gui::Events::touched): the
// window that would close by itself after a success stays until closed.
void NoteWindowTouched();
bool WindowTouched();
// Forgets the clicks so far: those that typed an account in or pressed 登录
// were no wish to keep the success in view.
void ForgetWindowTouched();

// The GUI the program runs on. Set by RunProgram (tests may set their own for
// the operations below); not owned.
void UseGui(gui::Gui* gui);
gui::Gui& ProgramGui();

// A message box without owner, from any thread; blocks until dismissed. The
// flags are MessageBoxA's (gui::kMb*); MB_TASKMODAL is added unless
// MB_SYSTEMMODAL is given. Its text also goes to standard error as one line.
void ShowMessage(const Text& text, std::uint32_t flags, const Text& caption);

// A message and the details of what went wrong, as the form shows them: in a
// box each detail on a line of its own, in the terminal on the message's
// line after " — ", separated by "; ".
Text WithDetails(const Text& message, const std::vector<Text>& details);

// --with-names: in the terminal form each file's line on standard output is
// its path, a tab, and its link (nothing after the tab where it failed).
// Set at start-up, before the window.
void PrintNamesWithLinks(bool on);
bool NamesWithLinks();

// An outcome the user did not wait for (the window closed, the terminal
// interrupted): one line on standard error, and in the terminal form the
// failure's exit code.
void StateFailure(const Text& text);
// Whether a message with the error icon was shown (or a failure stated):
// the outcome of the run has been told.
bool FailureShown();
// The exit code the process ends with: 0 in the window form, as the program
// has always ended; in the terminal form 1 once a message with the error icon
// was shown, so scripts can tell a failure.
int ExitCode();

// The orderly exit, from any thread: ReleaseGlobals, then the process ends
// with ExitCode(). It does not return, except under FakeGui; callers return
// right after it.
void ExitProgram();

// The window's looks (the controls' texts and visibility may change from any
// thread; the rest belongs to the UI thread).
// Association mode: the status line hidden, the group box with the two
// Send To buttons shown.
void ShowAssociationLook();
// Upload mode with saved cookies: always on top, then layered with alpha 0,
// colour key white and the extended style replaced, so that white is drawn
// transparent.
void ShowUploadLook();
// Upload mode without account data: the group box raised above its siblings
// (not moved, resized or activated), the status line hidden, the group box
// shown; the window then works as in association mode.
void ShowAssociationLookAfterMissingAccount();
// Makes the window layered. `colorKey` is a COLORREF (0x00BBGGRR). With
// `keep` the extended style keeps its bits and gains WS_EX_TRANSPARENT and
// WS_EX_LAYERED; without, it becomes WS_EX_LAYERED alone. A colour key of 0
// layers by alpha, an alpha of 0 by colour key, anything else by both.
void SetWindowLayering(std::uint8_t alpha, std::uint32_t colorKey, bool keep);
// After a success: the status line's text above the links, all of them
// selectable, in the status line's place. From any thread.
void ShowLinks(const Text& status, const Text& links);
// The text of the status line, from any thread.
void SetStatusText(const Text& text);
// A passing text of the status line, replaced a few times a second, `done`
// with the last: in the terminal form it is shown only on a terminal
// (gui::Gui::ShowProgress).
void ShowProgressText(const Text& text, bool done);

// Starts the one worker thread; false when it can't be started.
bool StartWorkerThread(std::function<void()> body);

// Waits `milliseconds` on the calling thread while dispatching its messages;
// false at once when the wait can't be set up.
bool WaitDispatchingMessages(std::uint32_t milliseconds);

}  // namespace qp::app
