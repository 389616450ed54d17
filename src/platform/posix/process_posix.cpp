#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/codepage.h"
#include "platform/com.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace qp::process {
namespace {

CommandLine command_line;
Path run_directory;

}  // namespace

void StartUp(int argc, char** argv) {
  // OleInitialize on the UI thread; the POSIX stand-in only counts it.
  com::Initialize();
  command_line = {};
  for (int i = 1; i < argc; ++i)
    command_line.split.emplace_back(argv[i]);
  // Before the change of folder below, which relative arguments must not
  // follow.
  command_line.startFolder = files::CurrentDirectory();
  run_directory = paths::ContainingFolder(files::ExecutablePath());
  if (!run_directory.empty())
    files::ChangeDirectory(run_directory);
}

const CommandLine& GivenCommandLine() {
  return command_line;
}

const Path& RunDirectory() {
  return run_directory;
}

void SetRunDirectory(const Path& folder) {
  run_directory = folder;
}

bool WriteStandardOutput(const Text& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return std::fflush(stdout) == 0 && written;
}

bool WriteStandardError(const Text& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stderr) == text.size();
  return std::fflush(stderr) == 0 && written;
}

// Tests may set another Text code page; the terminal takes the bytes.
bool WriteStandardOutputUtf8(std::string_view utf8) {
  return WriteStandardOutput(codepage::Convert(utf8, codepage::kUtf8, codepage::TextCodePage()));
}

bool WriteStandardErrorUtf8(std::string_view utf8) {
  return WriteStandardError(codepage::Convert(utf8, codepage::kUtf8, codepage::TextCodePage()));
}

bool IsSystemHelpSwitch(const Text&) {
  return false;
}

bool StandardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

bool StartThread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

namespace {

// Written by the signal handler, so lock-free.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void CatchInterrupt() {
  struct sigaction action {};
  action.sa_handler = [](int) { interrupted = true; };
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
}

bool Interrupted() {
  return interrupted;
}

void Exit(int exitCode) {
  std::fflush(nullptr);
  ::_exit(exitCode);
}

}  // namespace qp::process
