#include "cloud/retry.h"

#include <chrono>
#include <thread>

namespace qp::cloud {

bool PauseUnlessCancelled(int milliseconds, const std::atomic<bool>* cancel) {
  // In short steps, so a cancel is seen at once.
  constexpr auto kStep = std::chrono::milliseconds(20);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < until) {
    if (cancel && cancel->load())
      return false;
    std::this_thread::sleep_for(kStep);
  }
  return !(cancel && cancel->load());
}

}  // namespace qp::cloud
