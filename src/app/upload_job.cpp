#include "app/upload_job.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "app/cause_text.h"
#include "app/history.h"
#include "app/program.h"
#include "app/session_check.h"
#include "app/upload_status.h"
#include "cloud/upload_file.h"
#include "platform/clipboard.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text_find.h"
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

// One file of the run: opened before the first request, published in turn.
struct Entry {
  Path path;
  files::ReadOnlyFile file;
  cloud::Published published;
};

using Entries = std::vector<std::unique_ptr<Entry>>;

Entries OpenEach(const std::vector<Path>& paths) {
  Entries entries;
  for (const Path& path : paths) {
    auto entry = std::make_unique<Entry>();
    entry->path = path;
    entry->published.failure.cause = CauseOfOpenError(entry->file.Open(path));
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool Openable(const Entry& entry) {
  return entry.file.IsOpen();
}

// "2/3" among several files, "" for the only one.
Text WhichOf(std::size_t index, std::size_t count) {
  if (count == 1)
    return {};
  return std::to_string(index + 1) + SystemText(texts::kFileOfFiles) + std::to_string(count);
}

cloud::Published Publish(Entry& entry, const Text& which) {
  UploadStatus progress(UploadStatus::Clock::now(), which);
  auto report = [&progress](std::uint64_t sent, std::uint64_t total) {
    if (auto text = progress.Update(sent, total, UploadStatus::Clock::now()))
      ShowProgressText(*text, sent >= total);
  };
  try {
    return cloud::UploadFile(entry.file, entry.path, "-1", &SessionCookies(), report,
                             &CancelRequested());
  } catch (const std::bad_alloc&) {
    // Memory ran out on the way: the upload failed, and the user is told so.
    return {{}, {cloud::Cause::kNoAnswer, {}}, {}};
  }
}

// What the user hands on for a published file: its link, and the share's
// password after it when the share has one on.
// The line in UTF-8, as the standard streams take it with a path beside it.
std::string ShareLineUtf8(const cloud::Published& published) {
  if (published.password.empty())
    return published.link;
  return published.link + " " + texts::kSharePasswordLabel + published.password;
}

Text ShareLine(const cloud::Published& published) {
  return SystemText(ShareLineUtf8(published));
}

Text JoinLines(const std::vector<Text>& lines) {
  Text joined;
  for (const Text& line : lines)
    joined += (joined.empty() ? "" : "\n") + line;
  return joined;
}

// "上传文件失败 -1" with each failed file's cause; among several files, how
// many went first and each cause after its file's name.
Text FailureReport(const Entries& entries) {
  std::vector<Text> details;
  std::size_t failed = 0;
  for (const auto& entry : entries)
    failed += entry->published.link.empty();
  const bool several = entries.size() > 1;
  if (several) {
    Text summary = SystemText(texts::kSummary);
    summary = text::ReplaceAll(summary, SystemText("{共}"), std::to_string(entries.size()));
    summary =
        text::ReplaceAll(summary, SystemText("{成功}"), std::to_string(entries.size() - failed));
    summary = text::ReplaceAll(summary, SystemText("{失败}"), std::to_string(failed));
    details.push_back(summary);
  }
  for (const auto& entry : entries) {
    if (!entry->published.link.empty())
      continue;
    const Text cause = CauseText(entry->published.failure);
    details.push_back(several ? codepage::PathToText(entry->path) +
                                    SystemText(texts::kFileCauseSeparator) + cause
                              : cause);
  }
  return WithDetails(SystemText(texts::kUploadFailed), details);
}

void ShowFailure(const Text& text) {
  ShowMessage(text, gui::kMbOk | gui::kMbIconError, SystemText(texts::kErrorCaption));
}

// In the terminal form, one line on standard output for each given file, in
// order, so that a script can pair them: its link (with the share's
// password), or nothing where it failed; with --with-names its path and a tab
// first. A run of one file that failed prints no line, unless names are
// asked for.
void PrintLine(const Entry& entry, std::size_t count) {
  if (!ProgramGui().IsTerminal())
    return;
  const std::string line = ShareLineUtf8(entry.published);
  if (line.empty() && count == 1 && !NamesWithLinks())
    return;
  // The name is a path, in UTF-8: a console shows it whole, and a file or a
  // pipe gets the whole line in the code page the other lines are in.
  process::WriteStandardOutputUtf8((NamesWithLinks() ? entry.path + "\t" : std::string()) + line +
                                   "\n");
}

// Every published file goes into the history as soon as its link is made,
// so a run cut short later still has it written down.
void RecordInHistory(const Entry& entry) {
  RecordPublished({files::LocalTimeNow(), entry.path.substr(paths::FolderOfPath(entry.path).size()),
                   entry.file.size(), entry.published.link, entry.published.password});
}

// Publishes the files that could be opened, in order, until all went or the
// user cancelled; each file's line goes to standard output as it comes in
// the terminal form.
void PublishEach(Entries& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Entry& entry = *entries[i];
    if (!Openable(entry)) {
      PrintLine(entry, entries.size());
      continue;
    }
    if (CancelRequested()) {
      entry.published.failure.cause = cloud::Cause::kCancelled;
      PrintLine(entry, entries.size());
      continue;
    }
    const Text which = WhichOf(i, entries.size());
    if (!which.empty())
      SetStatusText(SystemText(texts::kStatusUploading) + " " + which + " " +
                    codepage::PathToText(entry.path));
    entry.published = Publish(entry, which);
    if (!entry.published.link.empty())
      RecordInHistory(entry);
    entry.file.Close();
    PrintLine(entry, entries.size());
  }
}

}  // namespace

bool StartUploadJob(const Text& username, const Text& password) {
  NoteJobStarted();
  if (StartWorkerThread([username, password] {
        UploadJob(username, password);
        NoteJobFinished();
      }))
    return true;
  NoteJobFinished();
  return false;
}

namespace {

// Publishes the files, with the session standing, and tells the user how it
// went; then the program ends, unless links stand in the window for the user.
void PublishAndReport(Entries& entries) {
  PublishEach(entries);

  std::vector<Text> links;
  for (const auto& entry : entries) {
    if (!entry->published.link.empty())
      links.push_back(ShareLine(entry->published));
  }
  const bool allPublished = links.size() == entries.size();
  const bool terminal = ProgramGui().IsTerminal();
  // The links already made are the user's, cancelled or not: in the window
  // they go onto the clipboard (the terminal has them on standard output).
  const bool copied = terminal || links.empty() || clipboard::SetText(JoinLines(links));
  if (CancelRequested())
    return;  // the UI thread tells the user, and ends the program

  // Only a click once the success shows keeps the window open.
  ForgetWindowTouched();
  if (!links.empty()) {
    if (terminal) {
      // The clipboard was left alone: the success line claims no copy.
      if (allPublished)
        SetStatusText(SystemText(texts::kStatusLinkPrinted));
    } else {
      // The links stand selectable in the status line's place, under the
      // line that says whether the clipboard has them.
      ShowLinks(SystemText(copied ? texts::kStatusLinkCopied : texts::kStatusLinkNotCopied),
                JoinLines(links));
    }
  }
  if (!allPublished)
    ShowFailure(FailureReport(entries));
  // Links that no clipboard took stay in the window until the user has them.
  if (!copied)
    return;
  // The pause is for reading the window. In the terminal the links are out
  // already, and a script waiting on the program should not sit through it.
  if (allPublished && !terminal) {
    WaitWhilePumping(3, 1);
    // The user clicked into the window meanwhile, to select a link or read
    // it: it stays until closed.
    if (WindowTouched())
      return;
  }
  ExitProgram();
}

}  // namespace

void UploadJob(const Text& username, const Text& password) {
  Entries entries = OpenEach(Arguments());
  const bool anyOpen = std::any_of(entries.begin(), entries.end(),
                                   [](const auto& entry) { return Openable(*entry); });
  if (anyOpen && !EstablishSession(username, password))
    return;
  PublishAndReport(entries);
}

void UploadJobSignedIn() {
  Entries entries = OpenEach(Arguments());
  PublishAndReport(entries);
}

}  // namespace qp::app
