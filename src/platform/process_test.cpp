/*
 * Checks that StartThread runs its body on a thread other than the caller's, and that Exit ends
 * the process with the code it is given.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace qp::process {
namespace {

TEST(Process, StartThreadRunsTheBodyOnAnotherThread) {
  std::atomic<bool> ran{false};
  std::atomic<std::thread::id> where{};
  ASSERT_TRUE(StartThread([&] {
    where = std::this_thread::get_id();
    ran = true;
  }));
  // Waits at most 500 polls of 10 ms, about five seconds, before judging.
  for (int i = 0; i < 500 && !ran; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(ran);
  EXPECT_NE(where.load(), std::this_thread::get_id());
}

TEST(Process, ExitEndsTheProcessWithTheCode) {
  EXPECT_EXIT({ Exit(3); }, ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace qp::process
