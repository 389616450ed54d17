#pragma once
// The exchange's deadline, kept by a thread of its own: when it passes, the
// request handle is closed, which ends the
// transport call that waits on it (WinHTTP lets any thread close a handle to
// cancel a call). Limits per phase never bound a server that drips its
// answer a byte at a time; this does.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/winhttp.h"

namespace qp::http {

class Watchdog {
 public:
  using Clock = std::chrono::steady_clock;

  // Watches nothing, and starts no thread, without a deadline.
  Watchdog(winhttp::Api& api, std::optional<Clock::time_point> deadline);
  ~Watchdog();  // closes a handle still watched
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Takes the request handle to close. false once the watchdog has fired:
  // the handle is then closed at once.
  bool Watch(winhttp::HINTERNET request);
  // Closes the watched handle, unless the watchdog closed it already.
  void Close();
  // The deadline passed, and the handle was closed.
  bool Fired() const { return fired_; }
  // There is a deadline to keep.
  bool Active() const { return deadline_.has_value(); }

 private:
  void Run();
  void CloseLocked();

  winhttp::Api& api_;
  const std::optional<Clock::time_point> deadline_;
  std::mutex mutex_;
  std::condition_variable wake_;
  winhttp::HINTERNET request_ = nullptr;  // guarded by mutex_
  bool stopping_ = false;                 // guarded by mutex_
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

}  // namespace qp::http

namespace qp::http {

// Runs the transport's blocking calls on a thread of its own while a
// watchdog keeps the exchange's time. Closing the request ends a waiting
// call on Windows and on the POSIX stand-in, but Wine's WinHTTP lets the call
// run on until the server is done; the caller then stops waiting, and the
// call finishes, or waits out its phase limit, alone. Whatever such a call
// touches must therefore be its own: the calls handed over capture their
// buffers by value or by shared ownership, never the caller's.
class CallThread {
 public:
  CallThread() = default;
  ~CallThread();  // a call still running is left to finish alone
  CallThread(const CallThread&) = delete;
  CallThread& operator=(const CallThread&) = delete;

  // Runs `call` there and waits for it, or, once `watchdog` has fired, a
  // moment longer and then no more: false when the call was left running.
  bool Run(std::function<void()> call, const Watchdog& watchdog);

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> call;  // the call to run next
    bool done = true;            // the last call has returned
    bool quit = false;
  };
  std::shared_ptr<State> state_;
  std::thread thread_;
  bool abandoned_ = false;
};

}  // namespace qp::http
