// The files contract where Windows has its own cases: locked files, files
// nobody can write to while they are open, devices, names whose GBK trail
// byte is a backslash, wildcards.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <fstream>
#include <vector>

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

TEST_F(FilesWin32Test, FoldersAreMadeWholeCharactersAtATime) {
  // "誠" is D5 5C in GBK: its trail byte must not end a folder's name.
  ASSERT_EQ(codepage::TextCodePage(), codepage::kGbk) << "run under a Chinese locale";
  const Text outer = scratch_.path() + "\\" + codepage::SystemText("誠实");
  const Text inner = outer + "\\" + codepage::SystemText("子");
  ASSERT_TRUE(MakeFolders(inner));
  const auto made = FindEntry(inner);
  EXPECT_TRUE(made && made->isDirectory);
  // Nothing else was made on the way: the scratch folder holds the one.
  WIN32_FIND_DATAA entry{};
  HANDLE search = ::FindFirstFileA((scratch_.path() + "\\*").c_str(), &entry);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  std::vector<Text> names;
  do {
    if (Text(entry.cFileName) != "." && Text(entry.cFileName) != "..")
      names.push_back(entry.cFileName);
  } while (::FindNextFileA(search, &entry));
  ::FindClose(search);
  EXPECT_EQ(names, std::vector<Text>{codepage::SystemText("誠实")});
}

// A folder whose access list refuses new files, as Program Files does to
// users: files can't be created there, whatever else the folder allows.
TEST_F(FilesWin32Test, AFolderThatRefusesNewFilesIsSeenAsSuch) {
  // Everyone may do everything but add a file (FILE_ADD_FILE, 0x2); the deny
  // entry comes first, as Windows orders them.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorA(
      "D:P(D;;0x2;;;WD)(A;OICI;FA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const Text refusing = scratch_.path() + "\\refusing";
  const bool made = ::CreateDirectoryA(refusing.c_str(), &attributes);
  ::LocalFree(descriptor);
  ASSERT_TRUE(made);
  EXPECT_FALSE(CanCreateFilesIn(refusing));
  EXPECT_TRUE(CanCreateFilesIn(scratch_.path()));
}

// Windows keeps the access lists its folders give their files: the settings
// file is left as it is, and no write is refused for it.
TEST_F(FilesWin32Test, RestrictToOwnerLeavesAnExistingFileAsItIs) {
  const Text path = Put("settings.ini", "[lanzouyun]\r\n");
  const DWORD before = ::GetFileAttributesA(path.c_str());
  EXPECT_EQ(RestrictToOwner(path), Privacy::kAlreadyPrivate);
  EXPECT_EQ(::GetFileAttributesA(path.c_str()), before);
  Bytes content;
  ASSERT_TRUE(ReadWholeFile(path, &content));
  EXPECT_EQ(ToText(content), "[lanzouyun]\r\n");
}

TEST_F(FilesWin32Test, AWildcardNamesNoEntry) {
  Put("a.txt", "x");
  EXPECT_FALSE(FindEntry(scratch_.path() + "\\*.txt"));
  EXPECT_FALSE(FindEntry(scratch_.path() + "\\?.txt"));
}

}  // namespace
}  // namespace qp::files
