#include <windows.h>
// After windows.h, which it needs.
#include <ole2.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/win32/terminal_win32.h"

namespace qp::process {
namespace {

CommandLine command_line;
Path run_directory;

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
  const wchar_t* line = ::GetCommandLineW();
  command_line.whole = codepage::PathFromUtf16(reinterpret_cast<const char16_t*>(line));
  command_line.startFolder = files::CurrentDirectory();
  run_directory = paths::ContainingFolder(files::ExecutablePath());
  if (!run_directory.empty()) {
    // "C:" alone would mean the drive's current folder, not its root.
    files::ChangeDirectory(run_directory.back() == ':' ? run_directory + "\\" : run_directory);
  }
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
  return win32::WriteStandardStream(win32::Stream::kOutput, text);
}

bool WriteStandardError(const Text& text) {
  return win32::WriteStandardStream(win32::Stream::kError, text);
}

bool WriteStandardOutputUtf8(std::string_view utf8) {
  return win32::WriteStandardStream(win32::Stream::kOutput, utf8, codepage::kUtf8);
}

bool WriteStandardErrorUtf8(std::string_view utf8) {
  return win32::WriteStandardStream(win32::Stream::kError, utf8, codepage::kUtf8);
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
