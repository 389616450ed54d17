/*
 * Checks that each listed special folder resolves to a path naming an existing directory.
 */
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/folders.h"

namespace qp::folders {
namespace {

TEST(FoldersWin32, TheSystemsFoldersExist) {
  static const Kind kinds[] = {Kind::kDocuments, Kind::kDesktop, Kind::kStartMenu,
                               Kind::kPrograms,  Kind::kAppData, Kind::kWindows,
                               Kind::kSystem,    Kind::kTemp,    Kind::kFonts};
  for (Kind kind : kinds) {
    const auto folder = SpecialFolder(kind);
    // The failing kind is named by its enum number.
    ASSERT_TRUE(folder) << static_cast<int>(kind);
    // A trailing backslash, as the temp folder's path has, is dropped before the lookup.
    const auto entry =
        files::FindEntry(folder->back() == '\\' ? folder->substr(0, folder->size() - 1) : *folder);
    EXPECT_TRUE(entry && entry->isDirectory) << *folder;
  }
}

}  // namespace
}  // namespace qp::folders
