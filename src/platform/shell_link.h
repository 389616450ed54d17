#pragma once
// The file manager entries that start the program with the files the user
// picked: on Windows a shell link in the SendTo folder, on Linux an entry in
// each file manager's own menu and one that "Open With" offers in all of them.

#include <vector>

#include "platform/folders.h"
#include "platform/text.h"

namespace qp::shelllink {

// The executable's file name that the entries point at, in the run
// directory: "Quillpost.exe" on Windows, "quillpost" on POSIX.
Path ExecutableName();

// Where one entry lives: `name` under the parent of the well-known folder
// `beside`, as the SendTo folder lies beside the Start Menu.
struct EntryPlace {
  folders::Kind beside;
  Path name;
};

// The entries of this platform. Windows: "Sendto\Quillpost.lnk" beside the
// Start Menu. POSIX, beside the Start Menu ($XDG_DATA_HOME/applications):
// GNOME Files' script "nautilus/scripts/Quillpost" (Right-click, Scripts),
// the Nemo action "nemo/actions/quillpost.nemo_action", Dolphin's service
// menu "kio/servicemenus/quillpost.desktop" and the desktop entry
// "applications/quillpost.desktop" (Open With, in every freedesktop file
// manager); beside the Startup folder ($XDG_CONFIG_HOME/autostart), Caja's
// script "caja/scripts/Quillpost".
std::vector<EntryPlace> SendToEntryPlaces();

// Writes the entry at `linkPath`, replacing one that is there, so that it
// starts `target` with the chosen files. true exactly when it was saved.
//
// Windows: a shell link through IShellLinkW and IPersistFile with the target,
// the working directory and SW_SHOW; COM must be initialised on the thread.
// A target the ANSI code page can't hold is given in its short (8.3) form
// where the volume has one, since some link readers know only the ANSI one.
// false when the link object refuses the target (or finds no file there) or
// the working directory, and then no link is saved.
// POSIX: the entry's kind follows its place (above). Every kind passes every
// selected file after "--", so no file name is taken for an option; the
// scripts run the target in the folder the file manager gives them, so that
// relative names still resolve, and the desktop entry starts it in
// `workingDirectory`. Missing folders on the way are created, as a fresh home
// has none of them.
bool CreateShellLink(const Path& linkPath, const Path& target, const Path& workingDirectory);

// Deletes the entry (DeleteFileW on Windows): false when there was nothing to
// delete or it can't be deleted. POSIX: what the desktop knows of a desktop
// entry is brought up to date too.
bool RemoveShellLink(const Path& linkPath);

}  // namespace qp::shelllink
