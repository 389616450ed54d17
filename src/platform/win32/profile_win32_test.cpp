// The settings file under the system's profile functions: UTF-8 files read
// and kept in their form, a write that the end of the process cuts off
// leaves the old file whole, and what such a write left is removed later.

#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/win32_handles.h"
#include "scratch_files.h"

namespace qp::profile {
namespace {

constexpr char kChildPathVariable[] = "QP_PROFILE_WRITER_PATH";

std::string Content(const Path& path) {
  Bytes content;
  return files::ReadWholeFile(path, &content) ? ToText(content) : "<missing>";
}

// UTF-16LE with its byte-order mark, as Notepad saves "Unicode".
std::string Utf16Le(const std::string& utf8) {
  return "\xFF\xFE" + codepage::Utf16LeBytes(codepage::ToUtf16(utf8, codepage::kUtf8));
}

TEST(ProfileWin32, EachEncodingIsReadAndKeptAsItWasSaved) {
  ASSERT_EQ(codepage::TextCodePage(), codepage::kGbk) << "run under a Chinese locale";
  const qp::testing::ScratchFolder scratch;
  const Path path = scratch.path() + "\\设置.ini";
  const std::string lines = "; 账号\r\n[lanzouyun]\r\nusername=张三\r\npassword=pw\r\n";
  static const struct {
    const char* what;
    std::string saved;    // the file as the user saved it
    std::string written;  // after cookies=c=1, in the same form
  } cases[] = {
      {"UTF-8", lines, lines + "cookies=c=1\r\n"},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + lines,
       "\xEF\xBB\xBF" + lines + "cookies=c=1\r\n"},
      {"GBK", codepage::Convert(lines, codepage::kUtf8, codepage::kGbk),
       codepage::Convert(lines + "cookies=c=1\r\n", codepage::kUtf8, codepage::kGbk)},
      {"UTF-16", Utf16Le(lines), Utf16Le(lines + "cookies=c=1\r\n")},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(qp::testing::PutFile(path, c.saved));
    // Values come in the Text code page, whichever way the file holds them.
    EXPECT_EQ(ReadString("lanzouyun", "username", "", path, 100), codepage::SystemText("张三"))
        << c.what;
    EXPECT_EQ(ReadString("lanzouyun", "password", "", path, 100), "pw") << c.what;
    ASSERT_TRUE(WriteString("lanzouyun", "cookies", Text("c=1"), path)) << c.what;
    EXPECT_EQ(Content(path), c.written) << c.what;
    EXPECT_EQ(ReadString("lanzouyun", "cookies", "", path, 100), "c=1") << c.what;
    EXPECT_EQ(ReadString("lanzouyun", "username", "", path, 100), codepage::SystemText("张三"))
        << c.what;
  }
}

// Run only as the child of the test below: writes the cookie into the file
// it is given once, says so in a file beside it, then writes again and
// again until it is ended.
TEST(ProfileWin32Child, DISABLED_WritesUntilEnded) {
  const char* path = std::getenv(kChildPathVariable);
  ASSERT_TRUE(path);
  WriteString("lanzouyun", "cookies", "c=first", path);
  qp::testing::PutFile(std::string(path) + ".writing", "");
  for (int i = 0; i < 100000; ++i)
    WriteString("lanzouyun", "cookies", "c=" + std::to_string(i), path);
}

// The system's function rewrites its file from the start; ended in the
// middle, it would leave a cut-off file. Whenever the process ends, the file
// is the old one or a whole new one.
TEST(ProfileWin32, AWriteEndedMidwayLeavesTheFileWhole) {
  const qp::testing::ScratchFolder scratch;
  const Path path = scratch.path() + "\\settings.ini";
  std::string old = "[lanzouyun]\r\nusername=u\r\npassword=p\r\n[history]\r\n";
  for (int i = 0; old.size() < (8 << 20); ++i)
    old += "entry" + std::to_string(i) + "=" + std::string(60, 'h') + "\r\n";
  old += "[end]\r\nlast=1\r\n";
  ASSERT_TRUE(qp::testing::PutFile(path, old));

  wchar_t self[MAX_PATH] = {};
  ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  ASSERT_TRUE(::SetEnvironmentVariableW(win32::Wide(kChildPathVariable).c_str(),
                                        win32::Wide(path).c_str()));
  for (DWORD delay : {0u, 30u, 100u, 250u, 500u, 900u}) {
    std::wstring command = std::wstring(L"\"") + self +
                           L"\" --gtest_also_run_disabled_tests "
                           L"--gtest_filter=ProfileWin32Child.DISABLED_WritesUntilEnded";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    // No console of its own: one would outlive the child and hold the
    // test's output open.
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                                 nullptr, nullptr, &startup, &child));
    const win32::UniqueHandle process(child.hProcess), thread(child.hThread);
    // Once the child is past its start and its first write, it spends its
    // time writing: ended at any moment, it is most likely in the middle of
    // one.
    for (int i = 0; i < 1200 && !files::FindEntry(path + ".writing"); ++i)
      ::Sleep(50);
    ASSERT_TRUE(files::FindEntry(path + ".writing")) << "the writer never wrote";
    files::RemoveFile(path + ".writing");
    ::WaitForSingleObject(process.get(), delay);
    ::TerminateProcess(process.get(), 9);
    ::WaitForSingleObject(process.get(), INFINITE);

    const std::string now = Content(path);
    EXPECT_GE(now.size(), old.size()) << delay;
    EXPECT_EQ(now.substr(0, 37), old.substr(0, 37)) << delay;
    EXPECT_EQ(ReadString("end", "last", "", path, 10), "1") << delay;
    EXPECT_EQ(ReadString("lanzouyun", "password", "", path, 10), "p") << delay;
  }
  ::SetEnvironmentVariableW(win32::Wide(kChildPathVariable).c_str(), nullptr);
}

// The id of a process that has ended, as a killed writer's has.
DWORD EndedProcessId() {
  wchar_t self[MAX_PATH] = {};
  if (::GetModuleFileNameW(nullptr, self, MAX_PATH) == 0)
    return 0;
  std::wstring command = std::wstring(L"\"") + self + L"\" --gtest_filter=NoSuchTest";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        nullptr, &startup, &child))
    return 0;
  const win32::UniqueHandle process(child.hProcess), thread(child.hThread);
  ::WaitForSingleObject(process.get(), INFINITE);
  return child.dwProcessId;
}

// A killed run leaves its copies with the whole new content, password and
// all: the one beside the settings file and the scratch copy in the
// temporary folder. The next write removes those of ended processes, and
// nothing else: no live writer's, none held open, no other name, no folder.
TEST(ProfileWin32, AWriteRemovesWhatEndedWritersLeft) {
  const qp::testing::ScratchFolder scratch;
  const Path folder = scratch.path() + "\\运行 앱";
  const Path temp = scratch.path() + "\\temp";
  ASSERT_TRUE(qp::testing::MakeFolder(folder));
  ASSERT_TRUE(qp::testing::MakeFolder(temp));
  const Path path = folder + "\\设置.ini";
  ASSERT_TRUE(qp::testing::PutFile(path, "[lanzouyun]\r\nusername=张三\r\npassword=pw\r\n"));
  const std::string ended = std::to_string(EndedProcessId());
  ASSERT_NE(ended, "0");
  const std::string live = std::to_string(::GetCurrentProcessId());

  const struct {
    bool inTemp;  // else beside the settings file
    std::string name;
    bool removed;
  } cases[] = {
      {false, "设置.ini.tmp-" + ended + "-0", true},
      {false, "设置.ini.tmp-" + ended + "-17", true},
      {true, "quillpost-settings-" + ended + "-3.tmp", true},
      {false, "设置.ini.tmp-" + live + "-999", false},  // a writer still at work
      {true, "quillpost-settings-" + live + "-999.tmp", false},
      {false, "设置.ini.tmp-" + ended + "-5", false},  // held open, below
      {false, "设置.ini.tmp-" + ended + "-6", false},  // a folder, below
      {false, "设置.ini.tmp-" + ended, false},
      {false, "设置.ini.tmp-" + ended + "-x", false},
      {false, "设置.ini.tmp-" + ended + "-1.bak", false},
      {false, "other.ini.tmp-" + ended + "-0", false},
      {true, "quillpost-settings-" + ended + "-3.tmp.txt", false},
      {true, "qp1A2B.tmp", false},  // another program's temporary file
  };
  for (const auto& c : cases) {
    const Path where = (c.inTemp ? temp : folder) + "\\" + c.name;
    ASSERT_TRUE(c.name.ends_with("-6") ? qp::testing::MakeFolder(where)
                                       : qp::testing::PutFile(where, "password=pw"))
        << c.name;
  }
  const win32::UniqueHandle held(::CreateFileW(
      win32::Wide(folder + "\\设置.ini.tmp-" + ended + "-5").c_str(), GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);

  // The system's temporary folder is the first of TMP and TEMP that is set.
  wchar_t oldTmp[MAX_PATH] = {};
  const bool hadTmp = ::GetEnvironmentVariableW(L"TMP", oldTmp, MAX_PATH) > 0;
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TMP", win32::Wide(temp).c_str()));
  const bool written = WriteString("lanzouyun", "cookies", Text("c=1"), path);
  ::SetEnvironmentVariableW(L"TMP", hadTmp ? oldTmp : nullptr);
  ASSERT_TRUE(written);
  EXPECT_EQ(ReadString("lanzouyun", "cookies", "", path, 100), "c=1");

  std::vector<std::string> left = qp::testing::FolderNames(folder);
  for (const std::string& name : qp::testing::FolderNames(temp))
    left.push_back("temp\\" + name);
  for (const auto& c : cases) {
    const std::string name = c.inTemp ? "temp\\" + c.name : c.name;
    EXPECT_EQ(std::count(left.begin(), left.end(), name), c.removed ? 0 : 1) << name;
  }
  // Nothing of the write itself is left either.
  EXPECT_EQ(left.size(), std::size(cases) - 3 + 1) << ::testing::PrintToString(left);
}

}  // namespace
}  // namespace qp::profile
