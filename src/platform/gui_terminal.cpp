#include "platform/gui_terminal.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/message_pump.h"
#include "platform/process.h"

namespace qp::gui {
namespace {

class TerminalGui : public Gui {
 public:
  ~TerminalGui() override {
    if (worker_.joinable())
      worker_.detach();
  }

  bool IsTerminal() const override { return true; }
  // Nothing is typed into a window that is not there.
  Text EnteredText(ControlId) override { return {}; }

  void CreateMainWindow(const Form&, Events events) override {
    if (events.created)
      events.created();
  }

  // The worker ends the process itself; without one nobody is left to wait
  // for, as the window would wait for a user who is not there. Ctrl+C ends
  // the wait as closing the window ends the window's loop: the caller then
  // stops the worker.
  void RunMessageLoop() override {
    if (!worker_.joinable())
      return;
    process::CatchInterrupt();
    std::unique_lock lock(workerState_->mutex);
    while (!workerState_->done && !process::Interrupted())
      workerState_->doneChanged.wait_for(lock, kInterruptPoll);
    if (workerState_->done) {
      lock.unlock();
      worker_.join();
    }
  }

  // The status line is what the user would have read in the window.
  void SetText(ControlId, const Text& text) override { WriteLine(text); }
  void SetVisible(ControlId, bool) override {}

  // One line rewritten in place, for a person watching; a log or a pipe
  // keeps the lines it always had. Blanks rather than an escape sequence
  // clear what a longer line before it left, as every console understands
  // them. The line ends once done, before the link comes out on the same
  // terminal.
  void ShowProgress(ControlId, const Text& text, bool done) override {
    if (!stderrIsTerminal_)
      return;
    std::lock_guard lock(mutex_);
    Text line = "\r" + text;
    if (progressWidth_ > text.size())
      line.append(progressWidth_ - text.size(), ' ');
    if (done)
      line += '\n';
    process::WriteStandardError(line);
    progressWidth_ = done ? 0 : text.size();
  }
  void BringToTop(ControlId) override {}
  void SetTopmost() override {}
  std::uint32_t ExtendedStyle() override { return exStyle_; }
  void SetExtendedStyle(std::uint32_t style) override { exStyle_ = style; }
  void SetLayeredAttributes(std::uint32_t, std::uint8_t, std::uint32_t) override {}

  void ShowMessage(const Text& text, std::uint32_t, const Text&) override { WriteLine(text); }

  bool WaitDispatchingMessages(std::uint32_t milliseconds) override {
    return gui::WaitDispatchingMessages(milliseconds);
  }

  bool StartThread(std::function<void()> body) override {
    if (worker_.joinable())
      return false;  // there is one worker at most
    try {
      // The state outlives this object, which a process ending on the UI
      // thread may destroy while the worker still finishes.
      worker_ = std::thread([state = workerState_, body = std::move(body)] {
        body();
        std::lock_guard lock(state->mutex);
        state->done = true;
        state->doneChanged.notify_all();
      });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  void EndProcess(int exitCode) override { process::Exit(exitCode); }

 private:
  // A line after the progress line starts below it.
  void WriteLine(const Text& text) {
    std::lock_guard lock(mutex_);
    if (progressWidth_ > 0)
      process::WriteStandardError("\n");
    progressWidth_ = 0;
    WriteErrorLine(text);
  }

  static constexpr std::chrono::milliseconds kInterruptPoll{50};
  struct WorkerState {
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
  };

  std::uint32_t exStyle_ = 0;
  std::shared_ptr<WorkerState> workerState_ = std::make_shared<WorkerState>();
  std::thread worker_;
  const bool stderrIsTerminal_ = process::StandardErrorIsTerminal();
  std::mutex mutex_;               // the worker writes, and so may the UI thread
  std::size_t progressWidth_ = 0;  // the progress line's bytes, 0 when none is shown
};

}  // namespace

std::unique_ptr<Gui> OpenTerminalGui() {
  return std::make_unique<TerminalGui>();
}

void WriteErrorLine(const Text& text) {
  Text line = text;
  for (char& c : line) {
    if (c == '\n' || c == '\r')
      c = ' ';
  }
  process::WriteStandardError(line + "\n");
}

}  // namespace qp::gui
