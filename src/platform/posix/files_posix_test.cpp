// The POSIX side of the files contract: the modes of the files it writes, and
// the files that are no regular files or change while open.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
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

// Appending is for the user's own regular files: a FIFO in the file's place
// is refused at once, never waited on, and a device is never written; a
// link of the user leads to its file.
TEST_F(FilesPosixTest, AppendOnlyToARegularFile) {
  const Text fifo = dir_ + "/fifo", file = dir_ + "/file", link = dir_ + "/link";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(AppendToFile(fifo, "x\n"));
  EXPECT_FALSE(AppendToFile("/dev/null", "x\n"));
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  EXPECT_TRUE(AppendToFile(link, "x\n"));
  Bytes content;
  ASSERT_TRUE(ReadWholeFile(file, &content));
  EXPECT_EQ(ToText(content), "x\n");
}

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
      {0600, Privacy::kAlreadyPrivate, 0600}, {0400, Privacy::kReadOnly, 0400},
      {0444, Privacy::kReadOnly, 0444},  // made read-only by its owner: left as it is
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

// Everything about an entry that a write or a narrowing could change.
struct Looks {
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  off_t size = 0;
  dev_t rdev = 0;
  ino_t ino = 0;
  bool operator==(const Looks&) const = default;
};

Looks LookAt(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return {};
  return {st.st_mode, st.st_uid, st.st_gid, st.st_size, st.st_rdev, st.st_ino};
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Only a regular file of the user who runs the program is narrowed or
// replaced: root can chmod and rename over anything, so a settings path that
// reaches a device, a folder or another user's file must change nothing.
TEST_F(FilesPosixTest, OnlyTheUsersOwnRegularFileIsNarrowedOrReplaced) {
  const bool root = ::geteuid() == 0;
  constexpr uid_t kOther = 65534;  // nobody
  const std::string kept = dir_ + "/kept", device = dir_ + "/device";
  ASSERT_EQ(::mkdir(kept.c_str(), 0700), 0);
  // A node of its own stands for /dev/zero (a test that failed must not
  // narrow the machine's own); where this run may make no device, a pipe
  // stands for one.
  ASSERT_TRUE(::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 5)) == 0 ||
              ::mkfifo(device.c_str(), 0666) == 0);
  const std::string zero = device;
  static const struct {
    const char* what;
    bool rootOnly;
    Privacy privacy;
  } cases[] = {
      {"a link to a device", false, Privacy::kNotOwnFile},
      {"a folder", false, Privacy::kNotOwnFile},
      {"a link to a folder", false, Privacy::kNotOwnFile},
      {"another user's file", true, Privacy::kNotOwnFile},
      {"a link to another user's file", true, Privacy::kNotOwnFile},
      {"another user's link to the user's file", true, Privacy::kNotOwnFile},
      {"a file its owner made read-only", false, Privacy::kReadOnly},
  };
  for (const auto& c : cases) {
    if (c.rootOnly && !root)
      continue;  // only root can give a file away
    SCOPED_TRACE(c.what);
    const std::string path = dir_ + "/设置.ini", file = kept + "/file";
    std::filesystem::remove_all(path);
    std::filesystem::remove_all(file);
    std::ofstream(file) << "[lanzouyun]\nusername=u\n";
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    std::string reached = path;  // what the path leads to
    const std::string what = c.what;
    if (what == "a link to a device") {
      reached = zero;
      ASSERT_EQ(::symlink(zero.c_str(), path.c_str()), 0);
    } else if (what == "a folder") {
      ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    } else if (what == "a link to a folder") {
      reached = kept;
      ASSERT_EQ(::chmod(kept.c_str(), 0755), 0);
      ASSERT_EQ(::symlink(kept.c_str(), path.c_str()), 0);
    } else if (what == "another user's file") {
      ASSERT_EQ(::rename(file.c_str(), path.c_str()), 0);
      ASSERT_EQ(::chown(path.c_str(), kOther, kOther), 0);
    } else if (what == "a link to another user's file") {
      reached = file;
      ASSERT_EQ(::chown(file.c_str(), kOther, kOther), 0);
      ASSERT_EQ(::symlink(file.c_str(), path.c_str()), 0);
    } else if (what == "another user's link to the user's file") {
      reached = file;
      ASSERT_EQ(::symlink(file.c_str(), path.c_str()), 0);
      ASSERT_EQ(::lchown(path.c_str(), kOther, kOther), 0);
    } else {
      ASSERT_EQ(::rename(file.c_str(), path.c_str()), 0);
      ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    }
    const Looks pathBefore = LookAt(path), reachedBefore = LookAt(reached);
    const auto namesBefore = Names(dir_);

    EXPECT_EQ(RestrictToOwner(path), c.privacy);
    EXPECT_FALSE(WriteFileAtomically(path, "[lanzouyun]\ncookies=c\n", true));

    EXPECT_EQ(LookAt(path), pathBefore);
    EXPECT_EQ(LookAt(reached), reachedBefore);
    EXPECT_EQ(Names(dir_), namesBefore);  // no temporary file left either
    Bytes content;
    if (files::ReadWholeFile(reached, &content)) {
      EXPECT_EQ(ToText(content), "[lanzouyun]\nusername=u\n");
    }
  }
}

// A write replaces the file by another one: it keeps the owner and group
// the file had, so that a user's file stays readable where it was.
TEST_F(FilesPosixTest, AReplacedFileKeepsItsGroup) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can give the file a group other than its own";
  }
  const Text path = dir_ + "/settings.ini";
  std::ofstream(path) << "old";
  constexpr gid_t kGroup = 65534;
  ASSERT_EQ(::chown(path.c_str(), ::geteuid(), kGroup), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(WriteFileAtomically(path, "new", true));
  const Looks after = LookAt(path);
  EXPECT_EQ(after.uid, ::geteuid());
  EXPECT_EQ(after.gid, kGroup);
  EXPECT_EQ(after.mode & 07777, 0640u);
}

// A write killed before its rename leaves its temporary file, which holds
// the whole new content, password included; the next write removes what
// earlier ones left, and nothing else.
TEST_F(FilesPosixTest, AWriteRemovesWhatAnInterruptedOneLeft) {
  const bool root = ::geteuid() == 0;
  const std::string base = dir_ + "/设置.ini";
  std::ofstream(base) << "old";
  ASSERT_EQ(::chmod(base.c_str(), 0600), 0);
  static const struct {
    const char* name;
    const char* kind;  // "file", "dir", "link", "held" (a live writer's), "other" (another user's)
    bool removed;
  } cases[] = {
      {"设置.ini.tmp-AbC129", "file", true},  {"设置.ini.tmp-zzzzzz", "file", true},
      {"设置.ini.tmp-Held12", "held", false}, {"设置.ini.tmp-Dir123", "dir", false},
      {"设置.ini.tmp-Lnk123", "link", false}, {"设置.ini.tmp-Oth123", "other", false},
      {"设置.ini.tmp-abc", "file", false},    {"设置.ini.tmp-abcdefg", "file", false},
      {"设置.ini.tmp-ab_def", "file", false}, {"other.ini.tmp-ABCDEF", "file", false},
      {"设置.ini.bak", "file", false},
  };
  const std::string outside = dir_ + "/outside";
  std::ofstream(outside) << "keep";
  std::vector<int> held;
  for (const auto& c : cases) {
    const std::string path = dir_ + "/" + c.name, kind = c.kind;
    if (kind == "other" && !root)
      continue;
    if (kind == "dir") {
      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    } else if (kind == "link") {
      ASSERT_EQ(::symlink(outside.c_str(), path.c_str()), 0);
    } else {
      std::ofstream(path) << "password=leftover";
      ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
      if (kind == "other") {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
      }
      if (kind == "held") {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        held.push_back(fd);
      }
    }
  }
  ASSERT_TRUE(WriteFileAtomically(base, "new", true));
  for (int fd : held)
    ::close(fd);
  for (const auto& c : cases) {
    if (std::string(c.kind) == "other" && !root)
      continue;
    struct stat st {};
    EXPECT_EQ(::lstat((dir_ + "/" + c.name).c_str(), &st) != 0, c.removed) << c.name;
  }
  Bytes content;
  ASSERT_TRUE(ReadWholeFile(outside, &content));
  EXPECT_EQ(ToText(content), "keep");
  ASSERT_TRUE(ReadWholeFile(base, &content));
  EXPECT_EQ(ToText(content), "new");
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

TEST_F(FilesPosixTest, AnOpenFileIsTheOneOpenedEvenWhenItsNameIsReplaced) {
  const Text path = dir_ + "/data.bin";
  std::ofstream(path) << "the one opened";
  ReadOnlyFile file;
  ASSERT_EQ(file.Open(path), OpenError::kNone);
  const Text other = dir_ + "/other";
  std::ofstream(other) << "another";
  ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
  EXPECT_EQ(file.size(), 14u);
  std::string content(32, '\0');
  EXPECT_EQ(file.Read(content.data(), content.size()), 14);
  EXPECT_EQ(content.substr(0, 14), "the one opened");
  EXPECT_TRUE(file.Unchanged());
}

TEST_F(FilesPosixTest, AFileWrittenWhileOpenIsNoLongerUnchanged) {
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
      {"rewritten in place, its time set back",
       [](const std::string& p) {
         struct stat before {};
         ::stat(p.c_str(), &before);
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
         std::fstream(p, std::ios::in | std::ios::out | std::ios::binary) << "X";
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ::utimensat(AT_FDCWD, p.c_str(), times, 0);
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

TEST_F(FilesPosixTest, OnlyRegularFilesOpenAndNothingWaits) {
  const Text fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Text loop = dir_ + "/loop";
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
  static const struct {
    const char* path;  // in the scratch folder unless absolute
    OpenError error;
  } cases[] = {
      {"missing/below", OpenError::kMissing},
      {"fifo", OpenError::kNotAFile},  // no writer: a blocking open would wait for ever
      {"loop", OpenError::kMissing},
      {"/dev/zero", OpenError::kNotAFile},  // would read for ever
      {"/dev/null", OpenError::kNotAFile},
  };
  for (const auto& c : cases) {
    const Text path = c.path[0] == '/' ? Text(c.path) : dir_ + "/" + c.path;
    ReadOnlyFile file;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(file.Open(path), c.error) << path;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << path;
    EXPECT_FALSE(file.IsOpen()) << path;
  }
}

}  // namespace
}  // namespace qp::files
