// The files contract where Windows has its own cases: locked files, files
// nobody can write to while they are open, devices, names whose GBK trail
// byte is a backslash, wildcards.

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "platform/codepage.h"
#include "platform/files.h"
#include "scratch_files.h"

namespace qp::files {
namespace {

class FilesWin32Test : public ::testing::Test {
 protected:
  // Removed with everything in it when the test ends.
  qp::testing::ScratchFolder scratch_;
  Text Put(const Text& name, const Text& content) {
    const Text path = scratch_.path() + "\\" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
};

TEST_F(FilesWin32Test, AFileLockedByAnotherProgramIsNotRead) {
  const Text path = Put("locked.txt", "secret");
  HANDLE other = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  ReadOnlyFile file;
  EXPECT_EQ(file.Open(path), OpenError::kUnreadable);
  Bytes content = {'x'};
  EXPECT_FALSE(AppendWholeFile(path, &content));
  EXPECT_EQ(ToText(content), "x");
  EXPECT_TRUE(FindEntry(path));  // the directory entry is still there
  ::CloseHandle(other);
  EXPECT_EQ(file.Open(path), OpenError::kNone);
}

TEST_F(FilesWin32Test, NobodyWritesToAFileWhileItIsOpenForSending) {
  const Text path = Put("open.txt", "content");
  ReadOnlyFile file;
  ASSERT_EQ(file.Open(path), OpenError::kNone);
  HANDLE writer = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE)
    ::CloseHandle(writer);
  EXPECT_TRUE(file.Unchanged());
}

TEST_F(FilesWin32Test, DevicesAreNoFiles) {
  for (const char* device : {"NUL", "CON", "CONIN$"}) {
    ReadOnlyFile file;
    EXPECT_NE(file.Open(device), OpenError::kNone) << device;
    EXPECT_FALSE(file.IsOpen()) << device;
  }
}

TEST_F(FilesWin32Test, NamesAreAnsiTextWholeCharacters) {
  // "誠" is D5 5C in GBK: its trail byte is a backslash.
  ASSERT_EQ(codepage::TextCodePage(), codepage::kGbk) << "run under a Chinese locale";
  const Text name = codepage::SystemText("誠 实.txt");
  const Text path = Put(name, "12345");
  const auto entry = FindEntry(path);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->size, 5u);
  Bytes content;
  ASSERT_TRUE(ReadWholeFile(path, &content));
  EXPECT_EQ(ToText(content), "12345");
  EXPECT_TRUE(RemoveFile(path));
  EXPECT_FALSE(FindEntry(path));
}

TEST_F(FilesWin32Test, AWildcardNamesNoEntry) {
  Put("a.txt", "x");
  EXPECT_FALSE(FindEntry(scratch_.path() + "\\*.txt"));
  EXPECT_FALSE(FindEntry(scratch_.path() + "\\?.txt"));
}

}  // namespace
}  // namespace qp::files
