#include "app/settings.h"

#include <mutex>
#include <set>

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

// A run makes several writes (the reset makes three); why one was refused is
// said at the first.
void TellOnce(const char* utf8, const Text& path) {
  static std::mutex mutex;
  static std::set<Text> told;
  const Text line = SystemText(utf8) + path + "\n";
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!told.insert(line).second)
      return;
  }
  process::WriteStandardError(line);
}

// The file holds a password, so no write leaves it readable by others: a
// file the user wrote by hand (0644, as editors make them) is narrowed first,
// before the session's cookie text goes in, and the user is told once. A
// file that can't be narrowed is not written at all, and neither is
// anything but the user's own regular file, nor one the user made read-only.
bool KeptPrivate(const Text& path) {
  switch (files::RestrictToOwner(path)) {
    case files::Privacy::kMissing:  // the write creates it private
    case files::Privacy::kAlreadyPrivate:
      return true;
    case files::Privacy::kNarrowed:
      process::WriteStandardError(SystemText(texts::kSettingsNarrowed) + path + "\n");
      return true;
    case files::Privacy::kFailed:
      TellOnce(texts::kSettingsNotPrivate, path);
      return false;
    case files::Privacy::kNotOwnFile:
      TellOnce(texts::kSettingsNotOwnFile, path);
      return false;
    case files::Privacy::kReadOnly:
      TellOnce(texts::kSettingsReadOnly, path);
      return false;
  }
  return false;
}

// A file far larger than any settings file would be read whole, on the
// window's thread, before anything else happens; it is refused before a
// byte is read, and the user learns why.
bool WithinSize(const Text& path) {
  const std::optional<files::Entry> entry = files::FindEntry(path);
  if (!entry || entry->size <= profile::kMaxFileBytes)
    return true;
  TellOnce(texts::kSettingsTooLarge, path);
  return false;
}

bool Store(const Text& key, const std::optional<Text>& value) {
  const Text path = SettingsFilePath();
  // The folder of its own under the user's settings is made on first use.
  return files::MakeFolders(shell::FolderOfPath(path)) && WithinSize(path) && KeptPrivate(path) &&
         profile::WriteString(Section(), key, value, path);
}

}  // namespace

Text SettingsFilePath() {
  const Text name = SystemText(texts::kSettingsFileName);
  const Text& runDirectory = process::RunDirectory();
  // Installed where the user can't write (system-wide), the file beside the
  // executable could never keep a session; the user's own settings folder
  // can.
  if (!files::CanCreateFilesIn(runDirectory)) {
    if (std::optional<Text> own = folders::UserSettingsFolder())
      return shell::JoinPath(shell::JoinPath(*own, SystemText(texts::kSettingsFolderName)), name);
  }
  return shell::JoinPath(runDirectory, name);
}

Text ReadSetting(const Text& key) {
  const Text path = SettingsFilePath();
  if (!WithinSize(path))
    return "";
  return profile::ReadString(Section(), key, "", path, kReadBufferSize);
}

bool WriteSetting(const Text& key, const Text& value) {
  return Store(key, value);
}

bool RemoveSetting(const Text& key) {
  return Store(key, std::nullopt);
}

}  // namespace qp::app
