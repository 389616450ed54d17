#pragma once
// The status line while the file goes out: "上传文件... 42% 18.3 MB/s", a few
// times a second rather than for every piece of the body.

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/text.h"

namespace qp::app {

class UploadStatus {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a text stays before the next one replaces it.
  static constexpr std::chrono::milliseconds kInterval{250};

  // The upload starts at `start`; `which` names the file among several
  // ("2/3"), "" for the only one.
  explicit UploadStatus(Clock::time_point start, Text which = {})
      : start_(start), which_(std::move(which)) {}

  // The text to show now that `sent` of `total` bytes have gone out, or
  // nothing while the text shown last is fresh. The first comes once the
  // upload has run for an interval, so an upload quicker than that shows
  // none; once one has shown, the end (all sent) always does.
  std::optional<Text> Update(std::uint64_t sent, std::uint64_t total, Clock::time_point now);

 private:
  const Clock::time_point start_;
  const Text which_;
  std::optional<Clock::time_point> lastShown_;
};

// The uploading text, the file among several (`which`, "2/3", when not
// empty), the share sent, rounded down so 100% means done, and the average
// speed in MB/s (MiB, as the file sizes go) since `seconds` ago.
Text ProgressText(std::uint64_t sent, std::uint64_t total, double seconds, const Text& which = {});

}  // namespace qp::app
