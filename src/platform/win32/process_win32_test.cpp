// The Windows start-up: the whole command line as the system gives it, the
// run directory from the module's path.

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/files.h"
#include "platform/process.h"

namespace qp::process {
namespace {

TEST(ProcessWin32, RelativeArgumentsBecomeAbsoluteAgainstTheFolder) {
  static const struct {
    const char* folder;
    const char* arg;
    const char* result;
  } cases[] = {
      {"C:\\work", "a.txt", "C:\\work\\a.txt"},
      {"C:\\", "a.txt", "C:\\a.txt"},
      {"C:\\work", "D:\\b.txt", "D:\\b.txt"},
      {"C:\\work", "\\\\server\\share\\c.txt", "\\\\server\\share\\c.txt"},
      {"C:\\work", "/unix/style", "/unix/style"},
      {"C:\\work", "", ""},
      {"", "a.txt", "a.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeAbsolute({c.arg}, c.folder), std::vector<Text>{c.result})
        << c.folder << " + " << c.arg;
  }
}

TEST(ProcessWin32, StartUpTakesTheWholeLineAndMovesIntoTheExecutablesFolder) {
  const Text before = files::CurrentDirectory();
  StartUp(0, nullptr);
  EXPECT_EQ(GivenCommandLine().whole, Text(::GetCommandLineA()));
  const Text exe = files::ExecutablePath();
  EXPECT_EQ(RunDirectory(), exe.substr(0, exe.rfind('\\')));
  EXPECT_EQ(files::CurrentDirectory(), RunDirectory());
  files::ChangeDirectory(before);
}

}  // namespace
}  // namespace qp::process
