#include <windows.h>
// After windows.h, which it needs.
#include <ole2.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/text_find.h"
#include "platform/win32/terminal_win32.h"

namespace qp::process {
namespace {

CommandLine command_line;
Text run_directory;

// The executable's folder: its path cut at the last backslash, stepping over
// whole characters (a GBK trail byte may be a backslash). At the root of a
// drive that leaves the drive letter and colon alone.
Text FolderOf(const Text& path) {
  const std::size_t slash = text::FindLast(path, "\\");
  return slash == text::kNotFound ? Text() : path.substr(0, slash);
}

// A path that names its file without the current folder: from a drive's or
// a server's root, or after a drive letter ("C:name" is the drive's own
// current folder, which no start folder could stand for).
bool NeedsNoFolder(const Text& path) {
  return path[0] == '\\' || path[0] == '/' || (path.size() >= 2 && path[1] == ':');
}

DWORD WINAPI ThreadMain(void* parameter) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(parameter));
  (*body)();
  return 0;
}

}  // namespace

void StartUp(int, char**) {
  // Shell objects and the clipboard want OLE on the UI thread; it stays
  // initialised for the process's life.
  ::OleInitialize(nullptr);
  // The program splits the line itself, as Windows hands it over, and
  // resolves relative names against the folder it was started in, before the
  // change of folder below.
  command_line = {};
  command_line.whole = Text(::GetCommandLineA());
  command_line.startFolder = files::CurrentDirectory();
  run_directory = FolderOf(files::ExecutablePath());
  if (!run_directory.empty()) {
    // "C:" alone would mean the drive's current folder, not its root.
    files::ChangeDirectory(run_directory.back() == ':' ? run_directory + "\\" : run_directory);
  }
}

const CommandLine& GivenCommandLine() {
  return command_line;
}

const Text& RunDirectory() {
  return run_directory;
}

void SetRunDirectory(const Text& folder) {
  run_directory = folder;
}

std::optional<Text> MakeAbsolute(const Text& path, const Text& folder) {
  if (path.empty() || NeedsNoFolder(path))
    return path;
  if (folder.empty())
    return std::nullopt;
  const char last = folder.back();
  return folder + (last == '\\' || last == '/' ? "" : "\\") + path;
}

bool WriteStandardOutput(const Text& text) {
  return win32::WriteStandardStream(win32::Stream::kOutput, text);
}

bool WriteStandardError(const Text& text) {
  return win32::WriteStandardStream(win32::Stream::kError, text);
}

bool IsSystemHelpSwitch(const Text& argument) {
  return argument == "/?";
}

bool StandardErrorIsTerminal() {
  return win32::StreamIsConsole(win32::Stream::kError);
}

bool StartThread(std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  HANDLE thread = ::CreateThread(nullptr, 0, &ThreadMain, owned.get(), 0, nullptr);
  if (!thread)
    return false;
  owned.release();  // the thread owns it now
  ::CloseHandle(thread);
  return true;
}

namespace {

std::atomic<bool> interrupted{false};

// Runs on a thread the system starts for the event.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
    return FALSE;  // closing the console or ending the session still ends us
  interrupted = true;
  return TRUE;
}

}  // namespace

void CatchInterrupt() {
  ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

bool Interrupted() {
  return interrupted;
}

void Exit(int exitCode) {
  std::fflush(nullptr);
  ::ExitProcess(static_cast<UINT>(exitCode));
}

}  // namespace qp::process
