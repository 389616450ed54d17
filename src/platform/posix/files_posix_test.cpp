// The POSIX side of the files contract: the modes of the files it writes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/files.h"
#include "scratch_files.h"

namespace qp::files {
namespace {

class FilesPosixTest : public ::testing::Test {
 protected:
  // Removed with everything in it when the test ends.
  qp::testing::ScratchFolder scratch_;
  void SetUp() override { dir_ = scratch_.path(); }
  std::string dir_;
};

TEST_F(FilesPosixTest, WriteAtomicallyCreatesOwnerOnlyAndKeepsExistingMode) {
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

// The settings file holds a password: whatever others may do with it is
// taken away, the owner's own rights stay.
TEST_F(FilesPosixTest, RestrictToOwnerTakesEveryPermissionOfOthers) {
  static const struct {
    mode_t before;
    Privacy privacy;
    mode_t after;
  } cases[] = {
      {0644, Privacy::kNarrowed, 0600},       {0660, Privacy::kNarrowed, 0600},
      {0602, Privacy::kNarrowed, 0600},       {0755, Privacy::kNarrowed, 0700},
      {0600, Privacy::kAlreadyPrivate, 0600}, {0400, Privacy::kAlreadyPrivate, 0400},
  };
  const Text path = dir_ + "/设置.ini";
  std::ofstream(path) << "[lanzouyun]\n";
  for (const auto& c : cases) {
    ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
    EXPECT_EQ(RestrictToOwner(path), c.privacy) << std::oct << c.before;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.after) << std::oct << c.before;
  }
  // A link is followed to the file it leads to, which is narrowed.
  const Text link = dir_ + "/link.ini";
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  ::chmod(path.c_str(), 0644);
  EXPECT_EQ(RestrictToOwner(link), Privacy::kNarrowed);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FilesPosixTest, WriteAtomicallyHonoursTheUmaskForSharedFiles) {
  const mode_t old = ::umask(027);
  const Text path = dir_ + "/entry.desktop";
  const bool ok = WriteFileAtomically(path, "x", /*ownerOnly=*/false);
  ::umask(old);
  ASSERT_TRUE(ok);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // never world-writable
}

TEST_F(FilesPosixTest, FailedWriteLeavesOldContentAndNoTemporaryFile) {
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
}

TEST_F(FilesPosixTest, WriteAtomicallyWritesThroughSymbolicLinks) {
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

TEST_F(FilesPosixTest, OnlyARegularFileIsRead) {
  // The settings file's test shows a FIFO is not waited on.
  Bytes content;
  EXPECT_FALSE(ReadWholeFile("/dev/null", &content));
}

}  // namespace
}  // namespace qp::files
