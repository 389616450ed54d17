#include "shell/paths.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace qp::shell {
namespace {

using codepage::kGbk;
using codepage::kUtf8;

// Paths are UTF-8 whatever the Text code page: under GBK as under UTF-8 a
// character whose GBK form ends in 0x5C (誠 is D5 5C, 乗 81 5C) is never
// taken for a separator, as its UTF-8 bytes hold none.
TEST(Paths, FolderAndParentFindSeparatorsInUtf8Paths) {
  static const struct {
    char separator;
    const char* path;
    const char* folder;  // FolderOfPath
    const char* parent;  // ParentFolderPath
  } cases[] = {
      {'\\', "C:\\a\\b.exe", "C:\\a\\", "C:\\a\\"},
      {'\\', "C:\\a\\b\\", "C:\\a\\b\\", "C:\\a\\"},
      {'\\', "C:\\Quillpost.exe", "C:\\", "C:\\"},
      {'\\', "C:\\", "C:\\", ""},
      {'\\', "\\", "\\", ""},
      {'\\', "noslash", "", ""},
      {'\\', "", "", ""},
      {'\\', "C:\\dir\\誠", "C:\\dir\\", "C:\\dir\\"},
      {'\\', "C:\\乗\\x", "C:\\乗\\", "C:\\乗\\"},
      {'\\', "C:\\誠\\", "C:\\誠\\", "C:\\"},
      {'\\', "中文\\a", "中文\\", "中文\\"},
      {'\\', "D:\\앱 폴더\\Quillpost.exe", "D:\\앱 폴더\\", "D:\\앱 폴더\\"},
      {'/', "/home/u/.local/share/applications/", "/home/u/.local/share/applications/",
       "/home/u/.local/share/"},
      {'/', "/home/中文/x", "/home/中文/", "/home/中文/"},
      {'/', "/quillpost", "/", "/"},
      {'/', "/", "/", ""},
      {'/', "a", "", ""},
  };
  for (unsigned codePage : {kGbk, kUtf8}) {
    codepage::ScopedTextCodePage page(codePage);
    for (const auto& c : cases) {
      EXPECT_EQ(FolderOfPath(c.path, c.separator), c.folder) << c.path << " @" << codePage;
      EXPECT_EQ(ParentFolderPath(c.path, c.separator), c.parent) << c.path << " @" << codePage;
    }
  }
}

TEST(Paths, JoinPutsOneSeparatorBetween) {
  static const struct {
    char separator;
    const char* folder;
    const char* name;
    const char* joined;
  } cases[] = {
      {'/', "/opt/qp", "quillpost", "/opt/qp/quillpost"},
      {'/', "/opt/qp/", "quillpost", "/opt/qp/quillpost"},
      {'/', "/", "quillpost", "/quillpost"},
      {'/', "", "quillpost", "quillpost"},
      {'\\', "C:", "Quillpost.exe", "C:\\Quillpost.exe"},
      // A folder ending in a character whose GBK trail byte is 0x5C still
      // gets its separator.
      {'\\', "C:\\誠", "设置.ini", "C:\\誠\\设置.ini"},
      {'\\', "C:\\乗", "设置.ini", "C:\\乗\\设置.ini"},
      {'\\', "C:\\誠\\", "设置.ini", "C:\\誠\\设置.ini"},
  };
  for (unsigned codePage : {kGbk, kUtf8}) {
    codepage::ScopedTextCodePage page(codePage);
    for (const auto& c : cases)
      EXPECT_EQ(JoinPath(c.folder, c.name, c.separator), c.joined) << c.folder << " @" << codePage;
  }
}

TEST(Paths, SpecialFolderPathEndsInOneSeparator) {
  const char separator = files::kPathSeparator;
  for (int kind = 0; kind <= 12; ++kind) {
    const Text path = SpecialFolderPath(kind);
    if (path.empty())
      continue;  // the system has no such folder (POSIX has no Favorites)
    EXPECT_EQ(path.back(), separator) << kind;
    EXPECT_TRUE(path.size() == 1 || path[path.size() - 2] != separator) << path;
  }
  EXPECT_EQ(SpecialFolderPath(0), SpecialFolderPath(3));  // 0 is the desktop
  EXPECT_NE(SpecialFolderPath(5), "");
  for (int kind : {13, -1, 100})
    EXPECT_EQ(SpecialFolderPath(kind), "") << kind;
  // The Send To entries' folder is the Start Menu's parent.
  const Text startMenu = SpecialFolderPath(5);
  const Text parent = ParentFolderPath(startMenu);
  EXPECT_EQ(startMenu.compare(0, parent.size(), parent), 0) << startMenu;
  EXPECT_LT(parent.size(), startMenu.size());
}

}  // namespace
}  // namespace qp::shell
