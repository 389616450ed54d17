// The Send To entry: a shell link written through the shell's own link
// object, IShellLinkW with its IPersistFile, so a program in a folder named
// in characters the ANSI code page lacks gets a link that starts it.

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include "platform/shell_link.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/win32_handles.h"
#include "texts/system_texts.h"

namespace qp::shelllink {

Path ExecutableName() {
  return texts::kWindowsExecutableName;
}

std::vector<EntryPlace> SendToEntryPlaces() {
  return {{folders::Kind::kStartMenu, texts::kWindowsSendToLink}};
}

bool CreateShellLink(const Path& linkPath, const Path& target, const Path& workingDirectory) {
  win32::ComPtr<IShellLinkW> link;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                link.Receive())))
    return false;
  win32::ComPtr<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.Receive())))
    return false;
  // A link whose target or folder was refused would start nothing: it is
  // not saved, and the caller reports the failure. SetPath's S_FALSE says
  // the same: the path names no file, or was refused as given (a quote in
  // it), and the link would lead nowhere.
  if (link->SetPath(win32::Wide(target).c_str()) != S_OK ||
      FAILED(link->SetWorkingDirectory(win32::Wide(workingDirectory).c_str())) ||
      FAILED(link->SetShowCmd(SW_SHOW)))
    return false;
  const std::wstring path = win32::Wide(linkPath);
  if (path.empty())
    return false;
  return SUCCEEDED(file->Save(path.c_str(), TRUE));
}

bool RemoveShellLink(const Path& linkPath) {
  return ::DeleteFileW(win32::WidePath(linkPath).c_str()) != 0;
}

}  // namespace qp::shelllink
