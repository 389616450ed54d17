#pragma once
// Paths at the wide Win32 calls: the program's paths are UTF-8 (platform/
// text.h), and every file, folder and shell-link function is called in its W
// form, so no name passes through the ANSI code page, where a character GBK
// lacks turns into '?' or into a look-alike that names another file.

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/text.h"

namespace qp::win32 {

// The paths the system's functions take without the "\\?\" form: MAX_PATH
// less room for an 8.3 name, the limit CreateDirectoryW keeps to.
constexpr std::size_t kShortPathLimit = MAX_PATH - 12;

inline std::wstring Wide(std::string_view utf8) {
  const std::u16string units = codepage::PathToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

inline Path FromWide(std::wstring_view wide) {
  return codepage::PathFromUtf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

// `path` for a wide call: as it is while it is short, and past the limit in
// the "\\?\" form that the system's functions take at any length. That form
// is taken literally, so the path is first made full ("." and ".." resolved,
// '/' turned to '\'), as the system would have done.
inline std::wstring WidePath(const Path& path) {
  std::wstring wide = Wide(path);
  if (wide.size() < kShortPathLimit || wide.rfind(L"\\\\?\\", 0) == 0)
    return wide;
  const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0)
    return wide;
  std::wstring full(needed, L'\0');
  const DWORD n = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (n == 0 || n >= needed)
    return wide;
  full.resize(n);
  if (full.rfind(L"\\\\.\\", 0) == 0)
    return full;  // a device's name keeps its own form
  if (full.rfind(L"\\\\", 0) == 0)
    return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace qp::win32
