/*
 * Throttles the upload status line and builds its text. Update measures each call against the last
 * text shown, or against the start before any has shown, and returns ProgressText only once
 * kInterval has passed, or at the end after a text has shown.
 */
#include "app/upload_status.h"

#include <cstdio>

#include "platform/codepage.h"
#include "texts/system_texts.h"

namespace qp::app {

std::optional<Text> UploadStatus::Update(std::uint64_t sent, std::uint64_t total,
                                         Clock::time_point now) {
  const bool done = sent >= total;
  const Clock::time_point since = lastShown_.value_or(start_);
  // The end forces a text only once one has shown, so an upload that finishes within the first
  // interval shows none.
  if (now - since < kInterval && !(done && lastShown_))
    return std::nullopt;
  lastShown_ = now;
  return ProgressText(sent, total, std::chrono::duration<double>(now - start_).count(), which_);
}

Text ProgressText(std::uint64_t sent, std::uint64_t total, double seconds, const Text& which) {
  const std::uint64_t percent = total == 0 ? 100 : sent * 100 / total;
  const double megabytesPerSecond =
      seconds > 0 ? static_cast<double>(sent) / seconds / (1 << 20) : 0;
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, " %u%% %.1f ", static_cast<unsigned>(percent),
                megabytesPerSecond);
  return codepage::SystemText(texts::kStatusUploading) + (which.empty() ? "" : " " + which) +
         numbers + codepage::SystemText(texts::kSpeedUnit);
}

}  // namespace qp::app
