// The Send To entry: a shell link written through the shell's own link
// object, IShellLinkA with its IPersistFile.

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include "platform/codepage.h"
#include "platform/shell_link.h"
#include "platform/win32/win32_handles.h"
#include "texts/system_texts.h"

namespace qp::shelllink {

Text ExecutableName() {
  return codepage::SystemText(texts::kWindowsExecutableName);
}

std::vector<Text> SendToEntryNames() {
  return {codepage::SystemText(texts::kWindowsSendToLink)};
}

bool CreateShellLink(const Text& linkPath, const Text& target, const Text& workingDirectory) {
  win32::ComPtr<IShellLinkA> link;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                link.Receive())))
    return false;
  win32::ComPtr<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.Receive())))
    return false;
  link->SetPath(target.c_str());
  link->SetShowCmd(SW_SHOW);
  link->SetWorkingDirectory(workingDirectory.c_str());
  // IPersistFile speaks UTF-16; the path comes from the ANSI code page.
  const std::u16string path = codepage::ToUtf16(linkPath, codepage::TextCodePage());
  if (path.empty())
    return false;
  return SUCCEEDED(file->Save(reinterpret_cast<const wchar_t*>(path.c_str()), TRUE));
}

}  // namespace qp::shelllink
