#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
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

namespace qp::files {
namespace {

// Reads the whole file through `file` in chunks of `chunk` bytes.
std::string ReadInChunks(ReadOnlyFile& file, std::size_t chunk) {
  std::string out, buffer(chunk, '\0');
  for (;;) {
    const std::int64_t n = file.Read(buffer.data(), buffer.size());
    if (n <= 0)
      return out;
    out.append(buffer, 0, static_cast<std::size_t>(n));
  }
}

TEST_F(FilesTest, AnOpenFileGivesItsFactsAndContentFromOneHandle) {
  const Text path = dir_ + "/data.bin";
  std::string data(100000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i * 13);
  std::ofstream(path, std::ios::binary) << data;

  ReadOnlyFile file;
  ASSERT_EQ(file.Open(path), OpenError::kNone);
  // Replaced under its name: the open file is still the one described.
  const Text other = dir_ + "/other";
  std::ofstream(other) << "other";
  ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
  EXPECT_EQ(file.size(), data.size());
  EXPECT_GE(file.times().lastWrite.year, 2020);
  for (std::size_t chunk : {1u << 16, 4096u, 99999u, 100001u}) {
    ASSERT_TRUE(file.Rewind());
    EXPECT_EQ(ReadInChunks(file, chunk), data) << chunk;
  }
  EXPECT_TRUE(file.Unchanged());

  ReadOnlyFile moved = std::move(file);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
  moved.Close();
  EXPECT_EQ(moved.Read(&data[0], 1), -1);
}

TEST_F(FilesTest, AFileWrittenWhileOpenIsNoLongerUnchanged) {
  static const struct {
    const char* what;
    void (*change)(const std::string& path);
  } cases[] = {
      {"grown", [](const std::string& p) { std::ofstream(p, std::ios::app) << "more"; }},
      {"cut", [](const std::string& p) { ::truncate(p.c_str(), 3); }},
      {"rewritten in place",
       [](const std::string& p) {
         // Same size, a later last-write time.
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
         std::fstream(p, std::ios::in | std::ios::out | std::ios::binary) << "X";
       }},
  };
  for (const auto& c : cases) {
    const Text path = dir_ + "/f";
    std::ofstream(path, std::ios::binary) << "content";
    ReadOnlyFile file;
    ASSERT_EQ(file.Open(path), OpenError::kNone) << c.what;
    EXPECT_TRUE(file.Unchanged()) << c.what;
    c.change(path);
    EXPECT_FALSE(file.Unchanged()) << c.what;
  }
}

TEST_F(FilesTest, OnlyRegularFilesOpenAndNothingWaits) {
  const Text fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Text link = dir_ + "/loop";
  ASSERT_EQ(::symlink(link.c_str(), link.c_str()), 0);
  static const struct {
    const char* path;  // in the scratch folder unless absolute
    OpenError error;
  } cases[] = {
      {"missing", OpenError::kMissing},    {"missing/below", OpenError::kMissing},
      {"", OpenError::kNotAFile},  // the scratch folder itself
      {"fifo", OpenError::kNotAFile},      {"loop", OpenError::kMissing},
      {"/dev/zero", OpenError::kNotAFile}, {"/dev/null", OpenError::kNotAFile},
  };
  for (const auto& c : cases) {
    const Text path = c.path[0] == '/' ? Text(c.path) : dir_ + "/" + c.path;
    ReadOnlyFile file;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(file.Open(path), c.error) << path;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << path;
    EXPECT_FALSE(file.IsOpen()) << path;
  }
  ReadOnlyFile none;
  EXPECT_EQ(none.Open(""), OpenError::kMissing);
}

TEST_F(FilesTest, AFileWithoutReadPermissionIsUnreadable) {
  const Text path = dir_ + "/locked";
  std::ofstream(path) << "secret";
  ASSERT_TRUE(qp::testing::MakeUnreadable(path));
  ASSERT_TRUE(qp::testing::WithoutPermissionOverride([&] {
    ReadOnlyFile file;
    EXPECT_EQ(file.Open(path), OpenError::kUnreadable);
  }));
}

}  // namespace
}  // namespace qp::files
