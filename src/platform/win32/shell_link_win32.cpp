// The Send To entry: a shell link written through the shell's own link
// object, IShellLinkW with its IPersistFile, so a program in a folder named
// in characters the ANSI code page lacks gets a link that starts it.
//
// A link file keeps its target's location twice: as an item list and as a
// plain path, the latter in the ANSI code page unless the writer adds a
// UTF-16 copy. Windows adds it; Wine's link object does not, and its
// launcher starts the ANSI path, where a Korean folder reads '?'. (The
// working folder is among the link's strings, which both keep in UTF-16.)
// Such a target is given to the link in its short (8.3) form, which is
// plain ASCII and names the same file; where the volume keeps no short names
// the long path stays, as Windows' own link reads its UTF-16 copy.

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include "platform/codepage.h"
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

namespace {

// Whether the ANSI code page holds `path` exactly: no '?' for a character
// it lacks, no look-alike ("a" for "â") naming another file.
bool SurvivesAnsi(const std::wstring& path) {
  const std::u16string units(path.begin(), path.end());
  const unsigned ansi = codepage::TextCodePage();
  return codepage::ToUtf16(codepage::FromUtf16(units, ansi), ansi) == units;
}

// `path` as the link stores it: as it is where the ANSI code page holds it,
// else its short form where that one is held (the volume keeps short names).
std::wstring LinkablePath(const std::wstring& path) {
  if (path.empty() || SurvivesAnsi(path))
    return path;
  const DWORD needed = ::GetShortPathNameW(path.c_str(), nullptr, 0);
  if (needed == 0)
    return path;
  std::wstring shortPath(needed, L'\0');
  const DWORD n = ::GetShortPathNameW(path.c_str(), shortPath.data(), needed);
  if (n == 0 || n >= needed)
    return path;
  shortPath.resize(n);
  return SurvivesAnsi(shortPath) ? shortPath : path;
}

}  // namespace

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
  if (link->SetPath(LinkablePath(win32::Wide(target)).c_str()) != S_OK ||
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
