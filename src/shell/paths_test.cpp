#include "shell/paths.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace qp::shell {
namespace {

using codepage::kGbk;
using codepage::kUtf8;

TEST(Paths, FolderAndParentStepOverWholeCharacters) {
  static const struct {
    unsigned codePage;
    char separator;
    const char* path;
    const char* folder;  // FolderOfPath
    const char* parent;  // ParentFolderPath
  } cases[] = {
      {kGbk, '\\', "C:\\a\\b.exe", "C:\\a\\", "C:\\a\\"},
      {kGbk, '\\', "C:\\a\\b\\", "C:\\a\\b\\", "C:\\a\\"},
      {kGbk, '\\', "C:\\Quillpost.exe", "C:\\", "C:\\"},
      {kGbk, '\\', "C:\\", "C:\\", ""},
      {kGbk, '\\', "\\", "\\", ""},
      {kGbk, '\\', "noslash", "", ""},
      {kGbk, '\\', "", "", ""},
      // "\x81\x5C" is one GBK character whose trail byte is a backslash: the
      // search skips it, while the trailing check looks at the last byte only.
      {kGbk, '\\', "C:\\dir\\\x81\x5C", "C:\\dir\\", "C:\\dir\\"},
      {kGbk, '\\', "C:\\\x81\x5C\\x", "C:\\\x81\x5C\\", "C:\\\x81\x5C\\"},
      {kGbk, '\\', "\xD6\xD0\xCE\xC4\\a", "\xD6\xD0\xCE\xC4\\", "\xD6\xD0\xCE\xC4\\"},
      // Under UTF-8 0x81 is no lead byte, so the same 0x5C is a separator.
      {kUtf8, '\\', "C:\\dir\\\x81\x5C", "C:\\dir\\\x81\\", "C:\\dir\\"},
      {kUtf8, '/', "/home/u/.local/share/applications/", "/home/u/.local/share/applications/",
       "/home/u/.local/share/"},
      {kUtf8, '/', "/home/中文/x", "/home/中文/", "/home/中文/"},
      {kUtf8, '/', "/quillpost", "/", "/"},
      {kUtf8, '/', "/", "/", ""},
      {kUtf8, '/', "a", "", ""},
      {kGbk, '/', "/home/\xD6\xD0/x", "/home/\xD6\xD0/", "/home/\xD6\xD0/"},
  };
  for (const auto& c : cases) {
    codepage::ScopedTextCodePage page(c.codePage);
    EXPECT_EQ(FolderOfPath(c.path, c.separator), c.folder) << c.path << " @" << c.codePage;
    EXPECT_EQ(ParentFolderPath(c.path, c.separator), c.parent) << c.path << " @" << c.codePage;
  }
}

TEST(Paths, JoinPutsOneSeparatorBetween) {
  EXPECT_EQ(JoinPath("/opt/qp", "quillpost", '/'), "/opt/qp/quillpost");
  EXPECT_EQ(JoinPath("/opt/qp/", "quillpost", '/'), "/opt/qp/quillpost");
  EXPECT_EQ(JoinPath("/", "quillpost", '/'), "/quillpost");
  EXPECT_EQ(JoinPath("", "quillpost", '/'), "quillpost");
  EXPECT_EQ(JoinPath("C:", "Quillpost.exe", '\\'), "C:\\Quillpost.exe");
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
