#pragma once
// The settings file "设置.ini": section "lanzouyun" with the keys "cookies",
// "username" and "password". It is the program's only run-time
// configuration; the account is filled in by hand, or by the window's
// sign-in once the console took it.

#include "platform/text.h"

namespace qp::app {

// Where the settings are read from, decided afresh on every call (a path,
// UTF-8 on every system):
// - an installed copy (the install leaves a marker beside the executable):
//   "quillpost/设置.ini" ("Quillpost\设置.ini" on Windows) in the user's
//   settings folder, whoever the user is, root included;
// - a portable copy: "设置.ini" in the run directory; where that folder can't
//   be written, the user's own file as above, except that a file filled in
//   beside the executable is read until the first write carries it over.
Path SettingsFilePath();

// The history of published files (app/history.h), "历史.txt" in the folder
// of the settings file. Where that is the folder of a portable copy that
// can't be written, the user's own settings folder, where the settings go
// at their first write.
Path HistoryFilePath();

// The key's value in section "lanzouyun"; "" when the file, the section or the
// key is missing, or the file is larger than any settings file (said once on
// standard error). A value is cut to its first 10,239 bytes.
Text ReadSetting(const Text& key);

// Writes "key=value" into section "lanzouyun", creating the file (readable by
// its owner only) and the section when needed. Writing "" leaves the key with
// nothing after its "="; the reset of a missing account does that. The result
// is not consulted by the program: a folder that is not writable only means
// the cookie text is not kept. A file that is no regular file of the user,
// one the user made read-only, and one larger than any settings file are
// left as they are, and standard error says why, once a run.
bool WriteSetting(const Text& key, const Text& value);

// Removes the key from the section. A sign-in whose cookie text came out empty
// stores it this way, as the profile function does with no value at all.
bool RemoveSetting(const Text& key);

}  // namespace qp::app
