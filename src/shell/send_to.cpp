/*
 * Builds the Send To entry paths from the platform's entry places and well-known folders, then
 * writes or deletes shell links there and reports through the given SendToUi. Install writes links
 * only when the target exists and is not a folder. Remove tracks entries found and entries deleted
 * separately, so an empty menu is not a failure. Success shows an information box and calls
 * exitProgram; failure only shows an error box.
 */
#include "shell/send_to.h"

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/gui.h"
#include "platform/process.h"
#include "platform/shell_link.h"
#include "shell/paths.h"
#include "texts/system_texts.h"

namespace qp::shell {
namespace {

using codepage::SystemText;

void Tell(const SendToUi& ui, const char* utf8, std::uint32_t icon) {
  ui.showMessage(SystemText(utf8), gui::kMbOk | icon, SystemText(texts::kNoticeCaption));
}

}  // namespace

Path SendToTargetPath() {
  return JoinPath(process::RunDirectory(), shelllink::ExecutableName());
}

std::vector<Path> SendToShortcutPaths() {
  std::vector<Path> paths;
  for (const shelllink::EntryPlace& place : shelllink::SendToEntryPlaces())
    paths.push_back(ParentFolderPath(SpecialFolderPath(static_cast<int>(place.beside))) +
                    place.name);
  return paths;
}

void InstallSendToShortcut(const SendToUi& ui) {
  const Path target = SendToTargetPath();
  // A folder under the executable's name can't be started, so it does not
  // count as the executable.
  const auto entry = files::FindEntry(target);
  bool saved = entry && !entry->isDirectory;
  if (saved) {
    const Path workingDirectory = FolderOfPath(target);
    for (const Path& path : SendToShortcutPaths())
      saved = shelllink::CreateShellLink(path, target, workingDirectory) && saved;
  }
  if (!saved) {
    Tell(ui, texts::kInstallFailed, gui::kMbIconError);
    return;
  }
  Tell(ui, texts::kInstalled, gui::kMbIconInformation);
  ui.exitProgram();
}

void RemoveSendToShortcut(const SendToUi& ui) {
  bool found = false, deleted = false;
  for (const Path& path : SendToShortcutPaths()) {
    if (!files::FindEntry(path))
      continue;
    found = true;
    // The removal runs before deleted is read, so each found entry is tried; one success is enough
    // for the handler to report removal.
    deleted = shelllink::RemoveShellLink(path) || deleted;
  }
  // Nothing to take out is no failure: the menus are as the user wants them.
  if (!found) {
    Tell(ui, texts::kNothingToRemove, gui::kMbIconInformation);
    return;
  }
  if (!deleted) {
    Tell(ui, texts::kRemoveFailed, gui::kMbIconError);
    return;
  }
  Tell(ui, texts::kRemoved, gui::kMbIconInformation);
  ui.exitProgram();
}

}  // namespace qp::shell
