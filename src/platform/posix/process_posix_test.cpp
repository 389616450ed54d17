// The POSIX start-up: arguments as given, with the folder they were given
// in, before the current directory moves to the executable's folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "platform/com.h"
#include "platform/files.h"
#include "platform/process.h"
#include "scratch_files.h"

namespace qp::process {
namespace {

TEST(Process, RelativePathsBecomeAbsoluteAgainstTheStartFolder) {
  static const struct {
    const char* folder;
    const char* path;
    std::optional<Text> result;
  } cases[] = {
      {"/home/u", "a.txt", "/home/u/a.txt"},
      {"/home/u", "sub/b c.txt", "/home/u/sub/b c.txt"},
      {"/home/u", "../x", "/home/u/../x"},
      {"/home/u", "/abs/file", "/abs/file"},
      {"/", "a.txt", "/a.txt"},
      {"/home/u", "", ""},  // names nothing, so it stays nothing
      {"/home/u", "\"quoted\"", "/home/u/\"quoted\""},
      // No start folder known: only what needs none.
      {"", "a.txt", std::nullopt},
      {"", "/abs/file", "/abs/file"},
      {"", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MakeAbsolute(c.path, c.folder), c.result) << c.folder << " + " << c.path;
}

TEST(Process, StartUpKeepsTheArgumentsAndTheirFolderThenMovesIntoTheExecutablesFolder) {
  const Text before = files::CurrentDirectory();
  const qp::testing::ScratchFolder scratch;
  const Text start = scratch.path();
  ASSERT_TRUE(files::ChangeDirectory(start));
  char prog[] = "prog", rel[] = "名字 with blank.txt", abs[] = "/etc/hosts";
  char* argv[] = {prog, rel, abs, nullptr};
  const int comBefore = com::InitializeCount();

  StartUp(3, argv);

  const Text exe = files::ExecutablePath();
  EXPECT_EQ(RunDirectory(), exe.substr(0, exe.rfind('/')));
  EXPECT_EQ(files::CurrentDirectory(), RunDirectory());
  EXPECT_FALSE(GivenCommandLine().whole);
  EXPECT_EQ(GivenCommandLine().split, (std::vector<Text>{rel, abs}));
  EXPECT_EQ(GivenCommandLine().startFolder, start);
  EXPECT_EQ(com::InitializeCount(), comBefore + 1);
  com::Uninitialize();
  files::ChangeDirectory(before);
}

// Started in a folder the system can't name, the program learns that it
// can't, instead of a folder that is not the one it was started in.
TEST(Process, AFolderThatCantBeNamedGivesNoStartFolder) {
  const Text before = files::CurrentDirectory();
  const qp::testing::ScratchFolder scratch;
  static const struct {
    const char* what;
    int depth;  // folders of 200 characters, one in another
    bool deleted;
  } cases[] = {
      {"deleted", 1, true},
      {"longer than the system allows", 24, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(files::ChangeDirectory(scratch.path()));
    // Relative steps, since no absolute path reaches the deepest folder.
    const std::string name(200, 'd');
    for (int i = 0; i < c.depth; ++i) {
      ASSERT_EQ(::mkdir(name.c_str(), 0700), 0) << c.what;
      ASSERT_EQ(::chdir(name.c_str()), 0) << c.what;
    }
    if (c.deleted) {
      ASSERT_EQ(::rmdir(("../" + name).c_str()), 0);
    }
    char prog[] = "prog", rel[] = "设置.ini";
    char* argv[] = {prog, rel, nullptr};
    StartUp(2, argv);
    com::Uninitialize();
    EXPECT_EQ(GivenCommandLine().startFolder, "") << c.what;
    EXPECT_EQ(MakeAbsolute(rel, GivenCommandLine().startFolder), std::nullopt) << c.what;
    // Out of the folders again, one relative step at a time.
    ASSERT_TRUE(files::ChangeDirectory(scratch.path()));
    const int left = c.deleted ? 0 : c.depth;
    for (int i = 1; i < left; ++i)
      ASSERT_EQ(::chdir(name.c_str()), 0);
    for (int i = 0; i < left; ++i) {
      ASSERT_EQ(::rmdir(name.c_str()), 0) << c.what;
      ASSERT_EQ(::chdir(".."), 0);
    }
  }
  files::ChangeDirectory(before);
}

}  // namespace
}  // namespace qp::process
