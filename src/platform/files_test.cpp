#include "platform/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "scratch_files.h"

namespace qp::files {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  // Removed with everything in it when the test ends.
  qp::testing::ScratchFolder scratch_;
  void SetUp() override { dir_ = scratch_.path(); }
  std::string dir_;
};

TEST_F(FilesTest, WriteAtomicallyCreatesOwnerOnlyAndKeepsExistingMode) {
  const Text path = dir_ + "/settings.ini";
  ASSERT_TRUE(WriteFileAtomically(path, "a=1\n", /*ownerOnly=*/true));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(WriteFileAtomically(path, "a=2\n", true));
  ::stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  Bytes content;
  ASSERT_TRUE(ReadWholeFile(path, &content));
  EXPECT_EQ(ToText(content), "a=2\n");
}

TEST_F(FilesTest, WriteAtomicallyHonoursTheUmaskForSharedFiles) {
  const mode_t old = ::umask(027);
  const Text path = dir_ + "/entry.desktop";
  const bool ok = WriteFileAtomically(path, "x", /*ownerOnly=*/false);
  ::umask(old);
  ASSERT_TRUE(ok);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // never world-writable
}

TEST_F(FilesTest, FailedWriteLeavesOldContentAndNoTemporaryFile) {
  const Text path = dir_ + "/settings.ini";
  ASSERT_TRUE(WriteFileAtomically(path, "old\n", true));
  // A file-size limit fails the write once the temporary file exists and
  // holds part of the new content (the signal it raises ignored, so the write
  // reports EFBIG instead of ending the process).
  struct sigaction ignore {
  }, previousAction{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previousAction), 0);
  struct rlimit previousLimit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
  struct rlimit small = previousLimit;
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = WriteFileAtomically(path, std::string(4096, 'n'), true);
  ::setrlimit(RLIMIT_FSIZE, &previousLimit);
  ::sigaction(SIGXFSZ, &previousAction, nullptr);

  EXPECT_FALSE(written);
  Bytes content;
  ASSERT_TRUE(ReadWholeFile(path, &content));
  EXPECT_EQ(ToText(content), "old\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"settings.ini"});

  // A folder that is not there takes nothing either.
  EXPECT_FALSE(WriteFileAtomically(dir_ + "/missing-folder/settings.ini", "x", true));
  EXPECT_FALSE(FindEntry(dir_ + "/missing-folder"));
}

TEST_F(FilesTest, WriteAtomicallyWritesThroughSymbolicLinks) {
  ASSERT_EQ(::mkdir((dir_ + "/real").c_str(), 0700), 0);
  static const struct {
    const char* what;
    std::vector<std::pair<const char*, const char*>> links;  // link -> target, made in order
    const char* file;  // where the content must land, under dir_
    bool existing;
  } cases[] = {
      {"relative link", {{"a.ini", "real/a"}}, "real/a", true},
      {"chain of links", {{"b2", "real/b"}, {"b.ini", "b2"}}, "real/b", true},
      {"link to nothing yet", {{"c.ini", "real/c"}}, "real/c", false},
  };
  for (const auto& c : cases) {
    if (c.existing)
      std::ofstream(dir_ + "/" + c.file) << "old";
    for (const auto& [link, target] : c.links)
      ASSERT_EQ(::symlink(target, (dir_ + "/" + link).c_str()), 0) << c.what;
    const Text path = dir_ + "/" + c.links.back().first;
    ASSERT_TRUE(WriteFileAtomically(path, "new", true)) << c.what;
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.what;
    Bytes content;
    ASSERT_TRUE(ReadWholeFile(dir_ + "/" + c.file, &content)) << c.what;
    EXPECT_EQ(ToText(content), "new") << c.what;
  }
  // Links that lead round in a circle name no file to write.
  ASSERT_EQ(::symlink("loop2", (dir_ + "/loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", (dir_ + "/loop2").c_str()), 0);
  EXPECT_FALSE(WriteFileAtomically(dir_ + "/loop1", "x", true));
}

TEST_F(FilesTest, EntriesTimesAndReadsOfFilesAndFolders) {
  const Text path = dir_ + "/data.bin";
  std::ofstream(path) << "12345";
  auto entry = FindEntry(path);
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->isDirectory);
  EXPECT_EQ(entry->size, 5u);
  auto folder = FindEntry(dir_);
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->isDirectory);
  EXPECT_EQ(folder->size, 0u);

  Times times;
  EXPECT_TRUE(ReadTimes(path, &times));
  EXPECT_GE(times.lastWrite.year, 2020);
  EXPECT_FALSE(ReadTimes(dir_, &times));
  Bytes content;
  EXPECT_FALSE(ReadWholeFile(dir_, &content));
  EXPECT_FALSE(ReadWholeFile(dir_ + "/none", &content));
  // Only a regular file is read (the settings file's test shows a FIFO is
  // not waited on).
  EXPECT_FALSE(ReadWholeFile("/dev/null", &content));

  EXPECT_TRUE(RemoveFile(path));
  EXPECT_FALSE(RemoveFile(path));
  EXPECT_FALSE(FindEntry(path));
}

}  // namespace
}  // namespace qp::files

namespace qp::files {
namespace {

TEST_F(FilesTest, AppendWholeFileKeepsWhatWasThereAndRestoresItOnFailure) {
  static const struct { size_t size; } cases[] = {{0}, {1}, {65536}, {65537}, {300000}};
  for (const auto& c : cases) {
    const Text path = dir_ + "/f" + std::to_string(c.size);
    std::string data(c.size, '\0');
    for (size_t i = 0; i < c.size; ++i)
      data[i] = static_cast<char>(i * 7);
    std::ofstream(path, std::ios::binary) << data;
    Bytes content = {'h', 'e', 'a', 'd'};
    ASSERT_TRUE(AppendWholeFile(path, &content)) << c.size;
    EXPECT_EQ(ToText(content), "head" + data) << c.size;
  }
  Bytes content = {'x'};
  EXPECT_FALSE(AppendWholeFile(dir_, &content));
  EXPECT_FALSE(AppendWholeFile(dir_ + "/none", &content));
  EXPECT_EQ(ToText(content), "x");
}

}  // namespace
}  // namespace qp::files
