#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include "platform/folders.h"

namespace qp::folders {
namespace {

// The shell's folder for a CSIDL, without creating it.
std::optional<Text> ShellFolder(int csidl) {
  char buffer[MAX_PATH] = {};
  if (!::SHGetSpecialFolderPathA(nullptr, buffer, csidl, FALSE))
    return std::nullopt;
  return Text(buffer);
}

// A folder from one of kernel32's "copy into this buffer" functions, which
// return the length copied and 0 on failure.
template <typename Call>
std::optional<Text> SystemFolder(Call call) {
  char buffer[MAX_PATH] = {};
  const UINT n = call(buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH)
    return std::nullopt;
  return Text(buffer, n);
}

}  // namespace

std::optional<Text> SpecialFolder(Kind kind) {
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
      return SystemFolder([](char* b, UINT n) { return ::GetWindowsDirectoryA(b, n); });
    case Kind::kSystem:
      return SystemFolder([](char* b, UINT n) { return ::GetSystemDirectoryA(b, n); });
    case Kind::kTemp:
      return SystemFolder([](char* b, UINT n) { return static_cast<UINT>(::GetTempPathA(n, b)); });
    case Kind::kInternetCache:
      return ShellFolder(CSIDL_INTERNET_CACHE);
  }
  return std::nullopt;
}

std::optional<Text> UserSettingsFolder() {
  return SpecialFolder(Kind::kAppData);
}

}  // namespace qp::folders
