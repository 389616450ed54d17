/*
 * Implements FakeGui by keeping the form, sibling order, messages and exit code as plain values
 * under one mutex, and by appending one text line per call through Record. CreateMainWindow copies
 * the form and puts every control into zOrder_ in form order. RunMessageLoop then runs the queued
 * worker bodies, then each queued click or typing, running any worker a click started before the
 * next action. It stops as soon as EndProcess has stored a code. Everything runs on the calling
 * thread.
 */
#include "platform/gui_fake.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace qp::gui {

void FakeGui::Record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

// An id outside the form prints as "#" and its number, e.g. "#7" in a form of five controls, so
// recording a call with a bad id still works; the accessors below use at() and throw instead.
std::string FakeGui::NameOf(ControlId control) const {
  if (control < 0 || static_cast<std::size_t>(control) >= form_.controls.size())
    return "#" + std::to_string(control);
  return form_.controls[control].name;
}

void FakeGui::QueueClick(ControlId control) {
  // A click is an action without typed text, which is how RunMessageLoop tells the two apart.
  actions_.push_back({control, std::nullopt});
}

void FakeGui::QueueTyping(ControlId control, const Text& text) {
  actions_.push_back({control, text});
}

Text FakeGui::EnteredText(ControlId control) {
  std::lock_guard lock(mutex_);
  // at() throws std::out_of_range for an id outside the form.
  const Control& c = form_.controls.at(control);
  const bool entry = c.kind == ControlKind::kTextEntry || c.kind == ControlKind::kPasswordEntry;
  return entry ? c.text : Text();
}

std::vector<std::string> FakeGui::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeGui::ClearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

Text FakeGui::TextOf(ControlId control) const {
  std::lock_guard lock(mutex_);
  return form_.controls.at(control).text;
}

bool FakeGui::IsVisible(ControlId control) const {
  std::lock_guard lock(mutex_);
  return form_.controls.at(control).visible;
}

// Filters zOrder_ to the controls whose parent equals this control's, keeping lowest first and
// including the control itself; with no parent, that is every control in the client area.
std::vector<ControlId> FakeGui::ZOrderAround(ControlId control) const {
  std::lock_guard lock(mutex_);
  std::vector<ControlId> siblings;
  for (ControlId id : zOrder_) {
    if (form_.controls[id].parent == form_.controls.at(control).parent)
      siblings.push_back(id);
  }
  return siblings;
}

std::vector<FakeGui::Message> FakeGui::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

void FakeGui::CreateMainWindow(const Form& form, Events events) {
  {
    std::lock_guard lock(mutex_);
    form_ = form;
    events_ = std::move(events);
    zOrder_.clear();
    for (std::size_t i = 0; i < form.controls.size(); ++i)
      zOrder_.push_back(static_cast<ControlId>(i));
  }
  // Record takes mutex_ itself, so it runs after the scope above has released it; std::mutex is
  // not recursive.
  Record("CreateMainWindow " + form.title);
  if (events_.created)
    events_.created();
  // An ended process shows no window.
  std::lock_guard lock(mutex_);
  created_ = !exitCode_;
}

void FakeGui::RunMessageLoop() {
  Record("RunMessageLoop");
  // The worker runs while the loop spins; here it runs first, then the user's
  // clicks and typing, each followed by a worker it started, until something
  // ends the process.
  std::size_t ran = 0;
  auto runThreads = [&] {
    // `ran` lives outside the lambda, so each body runs once over all calls, and the loop stops at
    // the first body that ends the process.
    for (; ran < threads_.size() && !exitCode_; ++ran) {
      // A copy: a body that starts another worker grows the list under it.
      const std::function<void()> body = threads_[ran];
      body();
    }
  };
  runThreads();
  // The size is read on every pass and the loop stops once a code is stored, so actions after an
  // EndProcess never play.
  for (std::size_t i = 0; i < actions_.size() && !exitCode_; ++i) {
    const Action& action = actions_[i];
    if (action.typed) {
      // The text stays out of the record: it may be a password.
      Record("Type " + NameOf(action.control));
      std::lock_guard lock(mutex_);
      form_.controls.at(action.control).text = *action.typed;
      continue;
    }
    Record("Click " + NameOf(action.control));
    // The press that makes a click reaches the window first, as in the
    // real windows.
    if (events_.touched)
      events_.touched();
    if (events_.clicked)
      events_.clicked(action.control);
    runThreads();
  }
}

void FakeGui::SetText(ControlId control, const Text& text) {
  Record("SetText " + NameOf(control) + " " + text);
  std::lock_guard lock(mutex_);
  form_.controls.at(control).text = text;
}

void FakeGui::ShowProgress(ControlId control, const Text& text, bool done) {
  Record("ShowProgress " + NameOf(control) + " " + text + (done ? " (done)" : ""));
  std::lock_guard lock(mutex_);
  form_.controls.at(control).text = text;
}

void FakeGui::SetVisible(ControlId control, bool visible) {
  Record("SetVisible " + NameOf(control) + " " + (visible ? "1" : "0"));
  std::lock_guard lock(mutex_);
  form_.controls.at(control).visible = visible;
}

void FakeGui::BringToTop(ControlId control) {
  Record("BringToTop " + NameOf(control));
  std::lock_guard lock(mutex_);
  // Moving the control to the back makes it the highest: order 0,1,2 with BringToTop(0) becomes
  // 1,2,0.
  zOrder_.erase(std::find(zOrder_.begin(), zOrder_.end(), control));
  zOrder_.push_back(control);
}

void FakeGui::SetTopmost() {
  Record("SetTopmost");
  topmost_ = true;
}

std::uint32_t FakeGui::ExtendedStyle() {
  Record("ExtendedStyle");
  return exStyle_;
}

void FakeGui::SetExtendedStyle(std::uint32_t style) {
  char line[64];
  // Hex keeps flags readable: kWsExLayered | kWsExTransparent records as "SetExtendedStyle
  // 0x80020".
  std::snprintf(line, sizeof line, "SetExtendedStyle 0x%X", style);
  Record(line);
  exStyle_ = style;
}

void FakeGui::SetLayeredAttributes(std::uint32_t colorKey, std::uint8_t alpha,
                                   std::uint32_t flags) {
  char line[96];
  std::snprintf(line, sizeof line, "SetLayeredAttributes key=0x%06X alpha=%u flags=%u", colorKey,
                alpha, flags);
  Record(line);
}

void FakeGui::ShowMessage(const Text& text, std::uint32_t flags, const Text& caption) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", flags);
  Record("ShowMessage " + caption + " " + hex + " " + text);
  std::lock_guard lock(mutex_);
  messages_.push_back({text, flags, caption});
}

bool FakeGui::WaitDispatchingMessages(std::uint32_t milliseconds) {
  Record("Wait " + std::to_string(milliseconds));
  // std::exchange reads and clears the flag at once, so only the next wait plays a touch.
  if (std::exchange(touchOnWait_, false) && events_.touched) {
    Record("Touch");
    events_.touched();
  }
  std::lock_guard lock(mutex_);
  waits_.push_back(milliseconds);
  // The wait is recorded even when it then reports failure.
  return !waitsFail_;
}

bool FakeGui::StartThread(std::function<void()> body) {
  Record("StartThread");
  // A failing start is still recorded, but its body is dropped and never runs.
  if (threadsFail_)
    return false;
  threads_.push_back(std::move(body));
  return true;
}

void FakeGui::EndProcess(int exitCode) {
  Record("EndProcess " + std::to_string(exitCode));
  std::lock_guard lock(mutex_);
  // Only the first code is kept: a later EndProcess is recorded but leaves exitCode() unchanged.
  if (!exitCode_)
    exitCode_ = exitCode;
}

}  // namespace qp::gui
