/*
 * Drives UploadStatus on a made-up clock. Each case starts at now() and calls Update with times
 * offset from that start, then compares any returned text with the expected one in the system code
 * page, or with empty where nothing should show.
 */
#include "app/upload_status.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace qp::app {
namespace {

using std::chrono::milliseconds;

TEST(UploadStatusTest, ShowsAFewTimesASecondAndAlwaysTheEndOnceShown) {
  constexpr std::uint64_t MiB = 1 << 20;
  static const struct {
    const char* what;
    std::vector<std::tuple<int, std::uint64_t, const char*>> steps;  // ms, sent, shown
  } cases[] = {
      {"a long upload",
       {{100, 10 * MiB, ""},
        {260, 26 * MiB, "上传文件... 26% 100.0 MB/s"},
        {300, 30 * MiB, ""},  // the last text is still fresh
        {520, 52 * MiB, "上传文件... 52% 100.0 MB/s"},
        {530, 100 * MiB, "上传文件... 100% 188.7 MB/s"}}},
      {"an upload quicker than a glance", {{100, 50 * MiB, ""}, {200, 100 * MiB, ""}}},
      {"shares round down", {{250, 100 * MiB - 1, "上传文件... 99% 400.0 MB/s"}}},
  };
  for (const auto& c : cases) {
    const auto start = UploadStatus::Clock::now();
    UploadStatus progress(start);
    // The end shows at 530 ms although the 520 ms text is still fresh: 100 MiB over 0.53 s gives
    // 188.7 MB/s.
    for (const auto& [ms, sent, shown] : c.steps) {
      const std::optional<Text> text = progress.Update(sent, 100 * MiB, start + milliseconds(ms));
      EXPECT_EQ(text.value_or(""), *shown ? codepage::SystemText(shown) : "")
          << c.what << " at " << ms << " ms";
    }
  }
}

}  // namespace
}  // namespace qp::app
