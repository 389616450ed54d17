// Quillpost.exe started from a console, as cmd.exe or PowerShell start it: a
// GUI program has no standard streams of its own, so what it says must reach
// the console of the program that started it, in that console's characters,
// and its exit code must tell the outcome.

#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/win32_handles.h"
#include "texts/system_texts.h"

namespace qp {
namespace {

// A console of the test's own for one scope, as the user's cmd.exe window
// is; the test's standard handles are put back at its end.
class ScopedConsole {
 public:
  ScopedConsole()
      : input_(::GetStdHandle(STD_INPUT_HANDLE)),
        output_(::GetStdHandle(STD_OUTPUT_HANDLE)),
        error_(::GetStdHandle(STD_ERROR_HANDLE)) {
    ::FreeConsole();
    ok_ = ::AllocConsole() != 0;
  }
  ~ScopedConsole() {
    ::FreeConsole();
    ::SetStdHandle(STD_INPUT_HANDLE, input_);
    ::SetStdHandle(STD_OUTPUT_HANDLE, output_);
    ::SetStdHandle(STD_ERROR_HANDLE, error_);
  }
  ScopedConsole(const ScopedConsole&) = delete;
  ScopedConsole& operator=(const ScopedConsole&) = delete;
  bool ok() const { return ok_; }

  // What the console shows, row after row with their trailing blanks
  // dropped (a long line wraps onto the next row), in `codePage`.
  std::string Screen(unsigned codePage = codepage::TextCodePage()) const {
    const win32::UniqueHandle screen(::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                   OPEN_EXISTING, 0, nullptr));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!screen || !::GetConsoleScreenBufferInfo(screen.get(), &info))
      return "<no console>";
    std::u16string shown;
    std::u16string row(static_cast<std::size_t>(info.dwSize.X), u' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
      DWORD read = 0;
      ::ReadConsoleOutputCharacterW(screen.get(), reinterpret_cast<wchar_t*>(row.data()),
                                    static_cast<DWORD>(row.size()), COORD{0, y}, &read);
      std::u16string_view text(row.data(), read);
      shown += text.substr(0, text.find_last_not_of(u' ') + 1);
    }
    return codepage::FromUtf16(shown, codePage);
  }

 private:
  HANDLE input_, output_, error_;
  bool ok_ = false;
};

// The executable under test, as Windows names it (Wine's drive Z: is the
// build machine's root).
std::string ExecutablePath() {
  std::string path = QUILLPOST_EXE;
  if (!path.empty() && path[0] == '/')
    path = "Z:" + path;
  for (char& c : path) {
    if (c == '/')
      c = '\\';
  }
  return path;
}

constexpr DWORD kNotStarted = 1000, kStillRunning = 1001;

// Runs Quillpost.exe with `arguments` and no standard handles at all, as
// cmd.exe starts a GUI program on Windows 8 and later; its exit code.
DWORD RunQuillpost(const std::string& arguments) {
  std::wstring line = win32::Wide("\"" + ExecutablePath() + "\" " + arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Null handles given explicitly: left out, Wine would hand over the
  // console's, which Windows does not.
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &started))
    return kNotStarted;
  const win32::UniqueHandle process(started.hProcess), thread(started.hThread);
  if (::WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.get(), kStillRunning);
    return kStillRunning;
  }
  DWORD exitCode = kNotStarted;
  ::GetExitCodeProcess(process.get(), &exitCode);
  return exitCode;
}

TEST(Console, WhatQuillpostSaysReachesTheConsoleItWasStartedFrom) {
  ASSERT_EQ(codepage::TextCodePage(), codepage::kGbk) << "run under a Chinese locale";
  static const struct {
    const char* arguments;
    DWORD exitCode;
    std::string shown;  // UTF-8
  } cases[] = {
      {"--version", 0, "quillpost " QUILLPOST_VERSION},
      {"--bogus", 2, "quillpost: 未知选项 unknown option: --bogus"},
      // Named in letters GBK lacks, the option is shown as it was typed.
      {"--앱-â", 2, "quillpost: 未知选项 unknown option: --앱-â"},
      // Windows' own way to ask for the usage, which names the executable.
      {"/?", 0,
       "用法 Usage: Quillpost.exe [--terminal] [--with-names] [--history [N]] [--] [文件 FILE...]"},
      // The terminal form: no window to wait on, the message on the console.
      {"--terminal", 1, texts::kNoDesktop},
  };
  for (const auto& c : cases) {
    const ScopedConsole console;
    ASSERT_TRUE(console.ok()) << c.arguments;
    EXPECT_EQ(RunQuillpost(c.arguments), c.exitCode) << c.arguments;
    const std::string screen = console.Screen(codepage::kUtf8);
    EXPECT_NE(screen.find(c.shown), std::string::npos) << c.arguments << " shows: " << screen;
  }
}

// A line naming a folder in characters GBK lacks, as the settings lines do:
// a console shows the folder as it is; a file gets the line in the system's
// code page, as scripts read it, the Korean letters as '?'.
TEST(Console, ALineNamingAPathShowsItWholeOnTheConsole) {
  ASSERT_EQ(codepage::TextCodePage(), codepage::kGbk) << "run under a Chinese locale";
  const std::string line = "设置改存在：C:\\用户\\앱 폴더\\设置.ini";
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  {
    const ScopedConsole console;
    ASSERT_TRUE(console.ok());
    const win32::UniqueHandle screen(::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                   OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(screen);
    ::SetStdHandle(STD_ERROR_HANDLE, screen.get());
    EXPECT_TRUE(process::WriteStandardErrorUtf8(line + "\n"));
    const std::string shown = console.Screen(codepage::kUtf8);
    EXPECT_NE(shown.find(line), std::string::npos) << shown;
  }

  wchar_t folder[MAX_PATH] = {};
  ASSERT_GT(::GetTempPathW(MAX_PATH, folder), 0u);
  const std::wstring path = std::wstring(folder) + L"qp-console-line.txt";
  std::string written;
  {
    const win32::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                                 nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE,
                                                 nullptr));
    ASSERT_TRUE(file);
    ::SetStdHandle(STD_ERROR_HANDLE, file.get());
    EXPECT_TRUE(process::WriteStandardErrorUtf8(line + "\n"));
    ::SetStdHandle(STD_ERROR_HANDLE, error);
    char buffer[256] = {};
    DWORD read = 0;
    ::SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN);
    ASSERT_TRUE(::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr));
    written.assign(buffer, read);
  }
  EXPECT_EQ(written, codepage::SystemText("设置改存在：C:\\用户\\? ??\\设置.ini\r\n"));
}

// Started from a shortcut or the Run box there is no console to write to:
// the answer stands in a message box instead of nowhere.
TEST(Console, WithoutAConsoleTheAnswerStandsInAMessageBox) {
  ASSERT_EQ(codepage::TextCodePage(), codepage::kGbk) << "run under a Chinese locale";
  static const struct {
    const char* arguments;
    DWORD exitCode;
    const char* caption;  // UTF-8
    const char* shown;    // UTF-8, the start of the box's text
  } cases[] = {
      {"--help", 0, texts::kNoticeCaption, "用法 Usage: Quillpost.exe [--terminal]"},
      {"/?", 0, texts::kNoticeCaption, "用法 Usage: Quillpost.exe [--terminal]"},
      {"--bogus", 2, texts::kErrorCaption, "quillpost: 未知选项 unknown option: --bogus"},
  };
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE), output = ::GetStdHandle(STD_OUTPUT_HANDLE),
               error = ::GetStdHandle(STD_ERROR_HANDLE);
  ::FreeConsole();
  for (const auto& c : cases) {
    std::string line = "\"" + ExecutablePath() + "\" " + c.arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                                 nullptr, nullptr, &startup, &started))
        << c.arguments;
    const win32::UniqueHandle process(started.hProcess), thread(started.hThread);

    // The box of that process, its text read, then dismissed.
    const Text caption = codepage::SystemText(c.caption);
    Text shown = "<no box>";
    for (int i = 0; i < 600 && shown == "<no box>"; ++i) {
      HWND box = ::FindWindowA("#32770", caption.c_str());
      DWORD owner = 0;
      if (box && ::GetWindowThreadProcessId(box, &owner) && owner == started.dwProcessId) {
        char text[4096] = {};
        ::GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        shown = text;
        ::PostMessageA(box, WM_COMMAND, IDOK, 0);
      } else {
        ::Sleep(100);
      }
    }
    DWORD exitCode = kStillRunning;
    if (::WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0)
      ::TerminateProcess(process.get(), kStillRunning);
    ::GetExitCodeProcess(process.get(), &exitCode);
    EXPECT_EQ(exitCode, c.exitCode) << c.arguments;
    EXPECT_EQ(shown.rfind(codepage::SystemText(c.shown), 0), 0u)
        << c.arguments
        << " shows: " << codepage::Convert(shown, codepage::TextCodePage(), codepage::kUtf8);
  }
  ::AllocConsole();
  ::SetStdHandle(STD_INPUT_HANDLE, input);
  ::SetStdHandle(STD_OUTPUT_HANDLE, output);
  ::SetStdHandle(STD_ERROR_HANDLE, error);
}

}  // namespace
}  // namespace qp
