#include "app/settings.h"

#include <mutex>
#include <optional>
#include <set>
#include <string>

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

// A line about the settings file, naming it: composed in UTF-8, the path's
// own form, so a console shows a folder named in characters the Text code
// page lacks as it is.
void Tell(const char* utf8, const Path& path) {
  process::WriteStandardErrorUtf8(std::string(utf8) + path + "\n");
}

// A run makes several writes (the reset makes three); why one was refused is
// said at the first.
void TellOnce(const char* utf8, const Path& path) {
  static std::mutex mutex;
  static std::set<std::string> told;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!told.insert(std::string(utf8) + path).second)
      return;
  }
  Tell(utf8, path);
}

// The file holds a password, so no write leaves it readable by others: a
// file the user wrote by hand (0644, as editors make them) is narrowed first,
// before the session's cookie text goes in, and the user is told once. A
// file that can't be narrowed is not written at all, and neither is
// anything but the user's own regular file, nor one the user made read-only.
bool KeptPrivate(const Path& path) {
  switch (files::RestrictToOwner(path)) {
    case files::Privacy::kMissing:  // the write creates it private
    case files::Privacy::kAlreadyPrivate:
      return true;
    case files::Privacy::kNarrowed:
      Tell(texts::kSettingsNarrowed, path);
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
bool WithinSize(const Path& path) {
  const std::optional<files::Entry> entry = files::FindEntry(path);
  if (!entry || entry->size <= profile::kMaxFileBytes)
    return true;
  TellOnce(texts::kSettingsTooLarge, path);
  return false;
}

// The settings file in the user's own settings folder.
std::optional<Path> OwnSettingsFilePath() {
  const std::optional<Path> folder = folders::UserSettingsFolder();
  if (!folder)
    return std::nullopt;
  return shell::JoinPath(shell::JoinPath(*folder, texts::kSettingsFolderName),
                         texts::kSettingsFileName);
}

bool IsInstalledCopy(const Path& runDirectory) {
  return files::FindEntry(shell::JoinPath(runDirectory, texts::kInstalledMarkerName)).has_value();
}

// Where a write goes. Reads may still come from the file beside an
// executable whose folder can't be written; the first write there copies
// that file to the user's own, so the account filled in beside the
// executable is kept and the session's cookies are saved, and it says where
// the settings are from now on.
Path WritableSettingsFilePath() {
  const Path path = SettingsFilePath();
  const std::optional<Path> own = OwnSettingsFilePath();
  const Path& runDirectory = process::RunDirectory();
  if (!own || IsInstalledCopy(runDirectory) || files::FindEntry(*own) ||
      files::CanCreateFilesIn(runDirectory))
    return path;
  if (path != *own) {
    Bytes content;
    if (!files::ReadWholeFile(path, &content) || !files::MakeFolders(shell::FolderOfPath(*own)) ||
        !files::WriteFileAtomically(*own, ToText(content), /*ownerOnly=*/true))
      return path;  // the write fails there, as it would have
  }
  Tell(texts::kSettingsElsewhere, *own);
  return *own;
}

bool Store(const Text& key, const std::optional<Text>& value) {
  const Path path = WritableSettingsFilePath();
  // The folder of its own under the user's settings is made on first use.
  return files::MakeFolders(shell::FolderOfPath(path)) && WithinSize(path) && KeptPrivate(path) &&
         profile::WriteString(Section(), key, value, path);
}

}  // namespace

Path SettingsFilePath() {
  const Path& runDirectory = process::RunDirectory();
  // Paths are UTF-8: the name goes in as the source spells it.
  const Path beside = shell::JoinPath(runDirectory, texts::kSettingsFileName);
  const std::optional<Path> own = OwnSettingsFilePath();
  if (!own)
    return beside;
  // An installed copy is shared by every user of the machine and removed
  // with its package: root, who could write beside it, must not leave an
  // account there either.
  if (IsInstalledCopy(runDirectory))
    return *own;
  if (files::CanCreateFilesIn(runDirectory))
    return beside;
  // A portable copy in a folder the user can't write (Program Files): the
  // file the user filled in beside it is read until the first write moves
  // the settings to the user's own file.
  if (!files::FindEntry(*own) && files::FindEntry(beside))
    return beside;
  return *own;
}

Path HistoryFilePath() {
  Path folder = shell::FolderOfPath(SettingsFilePath());
  if (!files::CanCreateFilesIn(folder)) {
    if (const std::optional<Path> own = OwnSettingsFilePath())
      folder = shell::FolderOfPath(*own);
  }
  return shell::JoinPath(folder, texts::kHistoryFileName);
}

Text ReadSetting(const Text& key) {
  const Path path = SettingsFilePath();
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
