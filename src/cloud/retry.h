#pragma once
// Sending a request again after a failure that the next try may not meet.

#include <atomic>

#include "cloud/exchange.h"

namespace qp::cloud {

// How often a request goes out at most, and the pause before each try after
// the first, doubled each time: 1 s, then 2 s, so three tries end within ten
// seconds of pauses and phase limits alike for a service that has gone away.
constexpr int kTries = 3;
constexpr int kFirstPauseMs = 1000;

// Waits `milliseconds`, ending early once `cancel` is set; false then.
bool PauseUnlessCancelled(int milliseconds, const std::atomic<bool>* cancel);

// Runs `attempt` (which sends one request and returns its Reply) until it
// succeeds, fails in a way that is not transient, or kTries have gone;
// returns the last Reply. `mayRepeat` may refuse a further try after a
// transient failure (an upload whose body had started).
template <typename Attempt, typename MayRepeat>
Reply WithRetries(Attempt attempt, MayRepeat mayRepeat, const std::atomic<bool>* cancel) {
  Reply reply = attempt();
  int pause = kFirstPauseMs;
  for (int tries = 1; tries < kTries && reply.Transient() && mayRepeat(reply); ++tries) {
    if (!PauseUnlessCancelled(pause, cancel)) {
      reply.failure = Cause::kCancelled;
      break;
    }
    pause *= 2;
    reply = attempt();
  }
  return reply;
}

template <typename Attempt>
Reply WithRetries(Attempt attempt, const std::atomic<bool>* cancel) {
  return WithRetries(
      attempt, [](const Reply&) { return true; }, cancel);
}

}  // namespace qp::cloud
