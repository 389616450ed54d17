// The Windows start-up: the whole command line as the system gives it, the
// run directory from the module's path.

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/win32/wide_path.h"

namespace qp::process {
namespace {

TEST(ProcessWin32, RelativeArgumentsBecomeAbsoluteAgainstTheFolder) {
  static const struct {
    const char* folder;
    const char* path;
    std::optional<Text> result;
  } cases[] = {
      {"C:\\work", "a.txt", "C:\\work\\a.txt"},
      {"C:\\work", "sub\\b c.txt", "C:\\work\\sub\\b c.txt"},
      {"C:\\", "a.txt", "C:\\a.txt"},
      {"C:\\work", "D:\\b.txt", "D:\\b.txt"},
      {"C:\\work", "D:b.txt", "D:b.txt"},  // D:'s own current folder, not C:\\work
      {"C:\\work", "\\\\server\\share\\c.txt", "\\\\server\\share\\c.txt"},
      {"C:\\work", "/unix/style", "/unix/style"},
      {"C:\\work", "", ""},
      // A folder whose last character's GBK trail byte is 0x5C (誠 is
      // D5 5C) still takes a separator: paths are UTF-8.
      {"C:\\誠", "a.txt", "C:\\誠\\a.txt"},
      {"C:\\work/", "a.txt", "C:\\work/a.txt"},
      {"D:\\앱 폴더", "â.txt", "D:\\앱 폴더\\â.txt"},
      // No start folder known: only what needs none.
      {"", "a.txt", std::nullopt},
      {"", "D:\\b.txt", "D:\\b.txt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MakeAbsolute(c.path, c.folder), c.result) << c.folder << " + " << c.path;
}

TEST(ProcessWin32, StartUpTakesTheWholeLineAndMovesIntoTheExecutablesFolder) {
  const Text before = files::CurrentDirectory();
  StartUp(0, nullptr);
  EXPECT_EQ(GivenCommandLine().whole, win32::FromWide(::GetCommandLineW()));
  EXPECT_EQ(GivenCommandLine().startFolder, before);
  const Text exe = files::ExecutablePath();
  EXPECT_EQ(RunDirectory(), exe.substr(0, exe.rfind('\\')));
  EXPECT_EQ(files::CurrentDirectory(), RunDirectory());
  files::ChangeDirectory(before);
}

}  // namespace
}  // namespace qp::process
