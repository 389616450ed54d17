#include "app/settings.h"

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "shell/paths.h"
#include "texts/system_texts.h"

namespace qp::app {
namespace {

using codepage::SystemText;

// The read buffer the profile function is given.
constexpr std::size_t kReadBufferSize = 10240;

Text Section() {
  return SystemText(texts::kSettingsSection);
}

// The file holds a password, so no write leaves it readable by others: a
// file the user wrote by hand (0644, as editors make them) is narrowed first,
// before the session's cookie text goes in, and the user is told once. A
// file that can't be narrowed is not written at all.
bool KeptPrivate(const Path& path) {
  switch (files::RestrictToOwner(path)) {
    case files::Privacy::kMissing:  // the write creates it private
    case files::Privacy::kAlreadyPrivate:
      return true;
    case files::Privacy::kNarrowed:
      process::WriteStandardError(SystemText(texts::kSettingsNarrowed) +
                                  codepage::PathToText(path) + "\n");
      return true;
    case files::Privacy::kFailed:
      break;
  }
  process::WriteStandardError(SystemText(texts::kSettingsNotPrivate) + codepage::PathToText(path) +
                              "\n");
  return false;
}

bool Store(const Text& key, const std::optional<Text>& value) {
  const Path path = SettingsFilePath();
  // The folder of its own under the user's settings is made on first use.
  return files::MakeFolders(shell::FolderOfPath(path)) && KeptPrivate(path) &&
         profile::WriteString(Section(), key, value, path);
}

}  // namespace

Path SettingsFilePath() {
  // Paths are UTF-8: the name goes in as the source spells it.
  const Path name = texts::kSettingsFileName;
  const Path& runDirectory = process::RunDirectory();
  // Installed where the user can't write (system-wide), the file beside the
  // executable could never keep a session; the user's own settings folder
  // can.
  if (!files::CanCreateFilesIn(runDirectory)) {
    if (std::optional<Path> own = folders::UserSettingsFolder())
      return shell::JoinPath(shell::JoinPath(*own, texts::kSettingsFolderName), name);
  }
  return shell::JoinPath(runDirectory, name);
}

Text ReadSetting(const Text& key) {
  return profile::ReadString(Section(), key, "", SettingsFilePath(), kReadBufferSize);
}

bool WriteSetting(const Text& key, const Text& value) {
  return Store(key, value);
}

bool RemoveSetting(const Text& key) {
  return Store(key, std::nullopt);
}

}  // namespace qp::app
