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
  Path Put(const Path& name, const std::string& content) {
    const Path path = scratch_.path() + "\\" + name;
    EXPECT_TRUE(qp::testing::PutFile(path, content)) << path;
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

// Each name lies beside the one the ANSI code page would make of it (a
// look-alike, or '?'): each path reaches its own file, never the other.
TEST_F(FilesWin32Test, NamesOutsideTheAnsiCodePageReachTheirOwnFiles) {
  ASSERT_EQ(codepage::TextCodePage(), codepage::kGbk) << "run under a Chinese locale";
  static const struct {
    const char* name;
    const char* lookAlike;
  } cases[] = {
      {"â.txt", "a.txt"},
      {"x²", "x2"},
      {"ª.txt", "a.txt"},
      {"ý.txt", "y.txt"},
      {"soft\xC2\xADhyphen", "soft-hyphen"},
      {"한국어 문서.txt", "한.txt"},
      {"照片😀.txt", "照片.txt"},
      {"誠 实.txt", "誠.txt"},  // 誠 is D5 5C in GBK: a backslash for a trail byte
  };
  for (const auto& c : cases) {
    const Path own = Put(c.name, std::string("own ") + c.name);
    const Path other = Put(c.lookAlike, "PRIVATE");
    const auto entry = FindEntry(own);
    ASSERT_TRUE(entry) << c.name;
    EXPECT_EQ(entry->size, 4 + std::string(c.name).size()) << c.name;
    ReadOnlyFile file;
    ASSERT_EQ(file.Open(own), OpenError::kNone) << c.name;
    std::string read(64, '\0');
    read.resize(static_cast<std::size_t>(file.Read(read.data(), read.size())));
    EXPECT_EQ(read, std::string("own ") + c.name);
    file.Close();
    Bytes content;
    ASSERT_TRUE(ReadWholeFile(own, &content));
    EXPECT_EQ(ToText(content), std::string("own ") + c.name);
    EXPECT_TRUE(RemoveFile(own));
    EXPECT_FALSE(FindEntry(own));
    ASSERT_TRUE(FindEntry(other)) << c.lookAlike;
    EXPECT_TRUE(RemoveFile(other));
  }
}

// Past MAX_PATH a path goes in the "\\?\" form: it is read, written and
// removed like any other.
TEST_F(FilesWin32Test, PathsPastMaxPathWork) {
  Path folder = scratch_.path();
  while (folder.size() < 300) {
    folder += "\\" + std::string(40, 'd') + "한";
    ASSERT_TRUE(MakeFolders(folder)) << folder.size();
  }
  const Path path = folder + "\\long file.txt";
  ASSERT_GT(path.size(), 300u);
  ASSERT_TRUE(WriteFileAtomically(path, "long", false));
  ASSERT_TRUE(FindEntry(path));
  ReadOnlyFile file;
  ASSERT_EQ(file.Open(path), OpenError::kNone);
  EXPECT_EQ(file.size(), 4u);
  file.Close();
  Bytes content;
  ASSERT_TRUE(ReadWholeFile(path, &content));
  EXPECT_EQ(ToText(content), "long");
  EXPECT_TRUE(RemoveFile(path));
}

TEST_F(FilesWin32Test, FoldersAreMadeWholeCharactersAtATime) {
  // "誠" is D5 5C in GBK: its trail byte must not end a folder's name.
  ASSERT_EQ(codepage::TextCodePage(), codepage::kGbk) << "run under a Chinese locale";
  const Path outer = scratch_.path() + "\\誠实";
  const Path inner = outer + "\\子";
  ASSERT_TRUE(MakeFolders(inner));
  const auto made = FindEntry(inner);
  EXPECT_TRUE(made && made->isDirectory);
  // Nothing else was made on the way: the scratch folder holds the one.
  EXPECT_EQ(qp::testing::FolderNames(scratch_.path()), std::vector<std::string>{"誠实"});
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
