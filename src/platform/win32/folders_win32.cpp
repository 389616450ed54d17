#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include "platform/folders.h"
#include "platform/win32/wide_path.h"

namespace qp::folders {
namespace {

// The shell's folder for a CSIDL in UTF-16, so a folder named in characters
// the ANSI code page lacks keeps its name; neither created nor required to
// exist (CSIDL_FLAG_DONT_VERIFY).
std::optional<Path> ShellFolder(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_DONT_VERIFY, nullptr,
                                SHGFP_TYPE_CURRENT, buffer)))
    return std::nullopt;
  return win32::FromWide(buffer);
}

// A folder from one of kernel32's "copy into this buffer" functions, which
// return the length copied and 0 on failure.
template <typename Call>
std::optional<Path> SystemFolder(Call call) {
  wchar_t buffer[MAX_PATH + 1] = {};
  const UINT n = call(buffer, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH)
    return std::nullopt;
  return win32::FromWide(std::wstring_view(buffer, n));
}

}  // namespace

std::optional<Path> SpecialFolder(Kind kind) {
  switch (kind) {
    case Kind::kDocuments:
      return ShellFolder(CSIDL_PERSONAL);
    case Kind::kFavorites:
      return ShellFolder(CSIDL_FAVORITES);
    case Kind::kDesktop:
      return ShellFolder(CSIDL_DESKTOPDIRECTORY);
    case Kind::kFonts:
      return ShellFolder(CSIDL_FONTS);
    case Kind::kStartMenu:
      return ShellFolder(CSIDL_STARTMENU);
    case Kind::kPrograms:
      return ShellFolder(CSIDL_PROGRAMS);
    case Kind::kStartup:
      return ShellFolder(CSIDL_STARTUP);
    case Kind::kAppData:
      return ShellFolder(CSIDL_APPDATA);
    case Kind::kWindows:
      return SystemFolder([](wchar_t* b, UINT n) { return ::GetWindowsDirectoryW(b, n); });
    case Kind::kSystem:
      return SystemFolder([](wchar_t* b, UINT n) { return ::GetSystemDirectoryW(b, n); });
    case Kind::kTemp:
      return SystemFolder(
          [](wchar_t* b, UINT n) { return static_cast<UINT>(::GetTempPathW(n, b)); });
    case Kind::kInternetCache:
      return ShellFolder(CSIDL_INTERNET_CACHE);
  }
  return std::nullopt;
}

std::optional<Path> UserSettingsFolder() {
  return SpecialFolder(Kind::kAppData);
}

}  // namespace qp::folders
