#pragma once
// The user's and the system's well-known folders.

#include <optional>

#include "platform/text.h"

namespace qp::folders {

// The kinds of well-known folder the program can ask for. The numbers are the
// program's own folder kinds; kDesktop is also what kind 0 stands for.
enum class Kind {
  kDocuments = 1,
  kFavorites = 2,
  kDesktop = 3,
  kFonts = 4,
  kStartMenu = 5,
  kPrograms = 6,
  kStartup = 7,
  kAppData = 8,
  kWindows = 9,
  kSystem = 10,
  kTemp = 11,
  kInternetCache = 12,
};

// The folder of `kind` as the system names it, with or without a trailing
// separator; nullopt when the system has no such folder or can't tell. The
// folder need not exist.
//
// On Windows: SHGetFolderPathW (no owner, no token, the current path, not
// created), GetWindowsDirectoryW, GetSystemDirectoryW, GetTempPathW.
// On POSIX the XDG base and user folders stand in: Documents and Desktop from
// user-dirs.dirs; Start Menu and Programs $XDG_DATA_HOME/applications (where
// freedesktop menus and "Open With" look for entries), so that the parent of
// the Start Menu is $XDG_DATA_HOME as the parent of the Windows Start Menu is
// the user's shell folder; Fonts $XDG_DATA_HOME/fonts; Startup
// $XDG_CONFIG_HOME/autostart; AppData $XDG_DATA_HOME; Windows "/"; System
// "/usr/bin"; Temp $TMPDIR or /tmp; Internet cache $XDG_CACHE_HOME. There
// are no Favorites.
std::optional<Path> SpecialFolder(Kind kind);

// Where the user keeps the settings of programs that can't keep them beside
// themselves (an installed copy, or one in a folder the user can't write):
// on POSIX $XDG_CONFIG_HOME (~/.config by default), as the XDG base directory
// convention asks; on Windows the roaming application data folder
// (%APPDATA%). nullopt when no home is known.
std::optional<Path> UserSettingsFolder();

}  // namespace qp::folders
