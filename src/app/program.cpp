/*
 * Keeps the process-wide state that the UI thread and the worker share, and sends every window,
 * message box, thread and exit operation through the one gui::Gui pointer set by UseGui.
 * ProgramGui dereferences that pointer, so UseGui with a live GUI must come before any other
 * operation here. Flags read across threads are atomics. The job's state is guarded by a mutex,
 * and a condition variable lets WaitForJob block until NoteJobFinished. The failure flag set by
 * ShowMessage or StateFailure decides the terminal form's exit code.
 */
#include "app/program.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/codepage.h"
#include "platform/gui_terminal.h"
#include "texts/system_texts.h"

namespace qp::app {
namespace {

std::vector<Path> arguments;
Text session_cookies;
std::atomic<bool> cancel_requested{false};
std::mutex job_mutex;
std::condition_variable job_finished;
// Read and written only under job_mutex.
bool job_running = false;
gui::Gui* program_gui = nullptr;
// Set by the first message with the error icon; read by whichever thread
// ends the process.
std::atomic<bool> failure_shown{false};
std::atomic<bool> window_touched{false};

}  // namespace

std::vector<Path>& Arguments() {
  return arguments;
}

Text& SessionCookies() {
  return session_cookies;
}

// Swapping with empty temporaries frees the storage itself, which clear() would keep.
void ReleaseGlobals() {
  std::vector<Path>().swap(arguments);
  Text().swap(session_cookies);
}

const std::atomic<bool>& CancelRequested() {
  return cancel_requested;
}

void RequestCancel() {
  cancel_requested = true;
}

void NoteJobStarted() {
  std::lock_guard lock(job_mutex);
  job_running = true;
}

void NoteJobFinished() {
  std::lock_guard lock(job_mutex);
  job_running = false;
  job_finished.notify_all();
}

bool JobRunning() {
  std::lock_guard lock(job_mutex);
  return job_running;
}

// The predicate guards against spurious wakeups and returns true at once when no job runs,
// including before any job started. False means the time ran out while the job was still running.
bool WaitForJob(std::uint32_t milliseconds) {
  std::unique_lock lock(job_mutex);
  return job_finished.wait_for(lock, std::chrono::milliseconds(milliseconds),
                               [] { return !job_running; });
}

void NoteWindowTouched() {
  window_touched = true;
}

bool WindowTouched() {
  return window_touched;
}

void ForgetWindowTouched() {
  window_touched = false;
}

// Resets the per-run flags, so each run or test starts without a stale failure, touch or cancel.
// names_with_links is not reset here.
void UseGui(gui::Gui* gui) {
  program_gui = gui;
  failure_shown = false;
  window_touched = false;
  cancel_requested = false;
}

gui::Gui& ProgramGui() {
  return *program_gui;
}

void ShowMessage(const Text& text, std::uint32_t flags, const Text& caption) {
  if (!(flags & gui::kMbSystemModal))
    flags |= gui::kMbTaskModal;
  // The icon bits are compared as a whole, so an icon that merely shares bits with the error icon
  // does not count as a failure.
  if ((flags & gui::kMbIconMask) == gui::kMbIconError)
    failure_shown = true;
  ProgramGui().ShowMessage(text, flags, caption);
}

Text WithDetails(const Text& message, const std::vector<Text>& details) {
  const bool terminal = ProgramGui().IsTerminal();
  Text text = message;
  // In the terminal form the first detail follows kDetailSeparator and later ones
  // kDetailsSeparator, in the system's text. In a box each detail takes a new line. With no
  // details the message comes back unchanged.
  for (std::size_t i = 0; i < details.size(); ++i) {
    if (terminal)
      text += codepage::SystemText(i == 0 ? texts::kDetailSeparator : texts::kDetailsSeparator);
    else
      text += "\n";
    text += details[i];
  }
  return text;
}

namespace {
bool names_with_links = false;
}  // namespace

void PrintNamesWithLinks(bool on) {
  names_with_links = on;
}

bool NamesWithLinks() {
  return names_with_links;
}

void StateFailure(const Text& text) {
  // Sets the failure flag without showing a box, so ExitCode still gives 1 in the terminal form.
  failure_shown = true;
  // The terminal form ends a progress line it shows first (the user's ^C
  // stands at its end), so the message starts a line of its own.
  if (ProgramGui().IsTerminal())
    ProgramGui().SetText(form::kStatusLabel, text);
  else
    gui::WriteErrorLine(text);
}

bool FailureShown() {
  return failure_shown;
}

int ExitCode() {
  return ProgramGui().IsTerminal() && failure_shown ? 1 : 0;
}

void ExitProgram() {
  // Released first, because EndProcess does not come back outside FakeGui.
  ReleaseGlobals();
  ProgramGui().EndProcess(ExitCode());
}

void ShowAssociationLook() {
  ProgramGui().SetVisible(form::kStatusLabel, false);
  ProgramGui().SetVisible(form::kAssociationGroup, true);
}

void ShowUploadLook() {
  ProgramGui().SetTopmost();
  SetWindowLayering(0, 0xFFFFFF, false);
}

void ShowAssociationLookAfterMissingAccount() {
  // The group is raised before it is shown.
  ProgramGui().BringToTop(form::kAssociationGroup);
  ProgramGui().SetVisible(form::kStatusLabel, false);
  ProgramGui().SetVisible(form::kAssociationGroup, true);
}

void SetWindowLayering(std::uint8_t alpha, std::uint32_t colorKey, bool keep) {
  gui::Gui& gui = ProgramGui();
  if (keep)
    gui.SetExtendedStyle(gui.ExtendedStyle() | gui::kWsExTransparent | gui::kWsExLayered);
  else
    gui.SetExtendedStyle(gui::kWsExLayered);
  std::uint32_t flags = gui::kLwaColorKey | gui::kLwaAlpha;
  // The colour key is tested before alpha, so a key of 0 layers by alpha even when alpha is also
  // 0.
  if (colorKey == 0)
    flags = gui::kLwaAlpha;
  else if (alpha == 0)
    flags = gui::kLwaColorKey;
  gui.SetLayeredAttributes(colorKey, alpha, flags);
}

void SetStatusText(const Text& text) {
  ProgramGui().SetText(form::kStatusLabel, text);
}

void ShowLinks(const Text& status, const Text& links) {
  // The hidden status label gets the same text. The link box shows the status as its first line,
  // with the links below.
  SetStatusText(status);
  ProgramGui().SetText(form::kLinkBox, status + "\n" + links);
  ProgramGui().SetVisible(form::kStatusLabel, false);
  ProgramGui().SetVisible(form::kLinkBox, true);
}

void ShowProgressText(const Text& text, bool done) {
  ProgramGui().ShowProgress(form::kStatusLabel, text, done);
}

bool StartWorkerThread(std::function<void()> body) {
  return ProgramGui().StartThread(std::move(body));
}

bool WaitDispatchingMessages(std::uint32_t milliseconds) {
  return ProgramGui().WaitDispatchingMessages(milliseconds);
}

}  // namespace qp::app
