/*
 * Keeps an exchange's deadline on its own thread and runs blocking calls on a second thread that
 * the caller can stop waiting for. When the deadline passes, the Watchdog thread closes the
 * watched handle under mutex_. CallThread::Run hands a call to its worker thread and waits for it,
 * polling Fired(). Once the watchdog has fired, Run gives up after a grace period.
 */
#include "http/watchdog.h"

#include <algorithm>

namespace qp::http {
namespace {

// How often a waiting caller looks whether the watchdog has fired.
constexpr std::chrono::milliseconds kCancelPoll(50);

}  // namespace

Watchdog::Watchdog(winhttp::Api& api, std::optional<Clock::time_point> deadline)
    : api_(api), deadline_(deadline) {
  if (deadline_)
    thread_ = std::thread([this] { Run(); });
}

Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    CloseLocked();
  }
  wake_.notify_all();
  if (thread_.joinable())
    thread_.join();
}

bool Watchdog::Watch(winhttp::HINTERNET request) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Watch and Run's firing share the lock, so either the handle is stored before the watchdog
  // fires and is closed by it, or fired_ is already seen here and the handle is closed at once.
  CloseLocked();
  request_ = request;
  if (fired_) {
    CloseLocked();
    return false;
  }
  return true;
}

void Watchdog::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLocked();
}

void Watchdog::CloseLocked() {
  if (request_)
    api_.WinHttpCloseHandle(request_);
  request_ = nullptr;
}

void Watchdog::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (Clock::now() >= *deadline_) {
      fired_ = true;
      CloseLocked();
      return;
    }
    wake_.wait_until(lock, *deadline_);
  }
}

}  // namespace qp::http

namespace qp::http {
namespace {

// How long a call is waited for once its request was closed: where closing
// ends it, it returns well within this.
constexpr std::chrono::milliseconds kCloseGrace(1000);

}  // namespace

CallThread::~CallThread() {
  if (!state_)
    return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->quit = true;
  }
  state_->changed.notify_all();
  // An abandoned worker is still inside its call; detached, it keeps State alive through its own
  // shared_ptr copy.
  if (abandoned_)
    thread_.detach();
  else
    thread_.join();
}

bool CallThread::Run(std::function<void()> call, const Watchdog& watchdog) {
  if (abandoned_)
    return false;
  if (!state_) {
    state_ = std::make_shared<State>();
    thread_ = std::thread([state = state_] {
      std::unique_lock<std::mutex> lock(state->mutex);
      for (;;) {
        state->changed.wait(lock, [&] { return state->quit || state->call; });
        if (!state->call)
          return;
        std::function<void()> next = std::move(state->call);
        state->call = nullptr;
        lock.unlock();
        next();
        // The call is destroyed before the lock is taken again, so what it captured is released
        // outside the lock.
        next = nullptr;
        lock.lock();
        state->done = true;
        state->changed.notify_all();
      }
    });
  }
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->done = false;
  state_->call = std::move(call);
  state_->changed.notify_all();
  std::optional<Watchdog::Clock::time_point> giveUpAt;
  // The watchdog never notifies `changed`, so the wait polls every kCancelPoll: fired at t, the
  // call is given until about t+1000 ms, then abandoned, and every later Run returns false at
  // once.
  while (!state_->done) {
    if (watchdog.Fired() && !giveUpAt)
      giveUpAt = Watchdog::Clock::now() + kCloseGrace;
    if (giveUpAt && Watchdog::Clock::now() >= *giveUpAt) {
      abandoned_ = true;
      return false;
    }
    state_->changed.wait_for(lock, kCancelPoll);
  }
  return true;
}

}  // namespace qp::http
