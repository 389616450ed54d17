#include "app/upload_job.h"

#include <limits>
#include <new>

#include "app/program.h"
#include "app/upload_status.h"
#include "cloud/upload_file.h"
#include "platform/codepage.h"
#include "texts/system_texts.h"

namespace qp::app {

using codepage::SystemText;

std::uint32_t WaitMilliseconds(std::int32_t count, std::int64_t unit) {
  static const std::int64_t kUnitMs[] = {1, 1000, 60000, 3600000};
  std::int64_t perCount = unit >= 0 && unit <= 3 ? kUnitMs[unit] : unit;
  // In floating point, as the product of two large values can leave 64 bits.
  double ms = static_cast<double>(count) * static_cast<double>(perCount);
  if (!(ms > 0))
    return 0;
  if (ms >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(ms);
}

bool WaitWhilePumping(std::int32_t count, std::int64_t unit) {
  // A wait that can't be set up comes back false at once; the caller goes on
  // to its end either way.
  WaitDispatchingMessages(WaitMilliseconds(count, unit));
  return true;
}

namespace {

bool Publish() {
  UploadStatus progress(UploadStatus::Clock::now());
  auto report = [&progress](std::uint64_t sent, std::uint64_t total) {
    if (auto text = progress.Update(sent, total, UploadStatus::Clock::now()))
      ShowProgressText(*text, sent >= total);
  };
  try {
    return cloud::UploadFile(FileToPublish(), Arguments().front(), "-1", &SessionCookies(), report);
  } catch (const std::bad_alloc&) {
    // Memory ran out on the way: the upload failed, and the user is told so.
    return false;
  }
}

}  // namespace

void UploadJob() {
  if (!Publish()) {
    ShowMessage(SystemText(texts::kUploadFailed), gui::kMbOk | gui::kMbIconError,
                SystemText(texts::kErrorCaption));
    ExitProgram();
    return;
  }
  SetStatusText(SystemText(texts::kStatusLinkCopied));
  // The pause is for reading the window. In the terminal the link is out
  // already, and a script waiting on the program should not sit through it.
  if (!ProgramGui().IsTerminal())
    WaitWhilePumping(3, 1);
  ExitProgram();
}

}  // namespace qp::app
