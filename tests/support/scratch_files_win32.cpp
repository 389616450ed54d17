/*
 * Gives the Windows forms of the scratch-file helpers, with UTF-8 paths turned into wide strings
 * for the Win32 calls. ScratchFolder makes a temporary folder named by process id and a counter,
 * and RemoveTree deletes it depth first. ScopedUserHome saves the user's Start Menu registry value
 * and points it at home\Start Menu. On destruction it writes the saved value back, or deletes the
 * value when there was none. Environment changes go through _putenv_s and are replayed backwards
 * at scope end.
 */
#include <stdlib.h>
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <atomic>
#include <string>
#include <string_view>

#include "platform/win32/wide_path.h"
#include "scratch_files.h"

namespace qp::testing {
namespace {

// Where the user's shell folders are configured; the shell reads them on
// every call.
constexpr char kUserShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr char kStartMenu[] = "Start Menu";

using win32::WidePath;

// Works depth first. Each child's attributes are reset to normal so read-only entries can be
// deleted, and folders are emptied by recursion. The folder itself is removed last, after
// FindClose releases the search.
void RemoveTree(const std::string& path) {
  WIN32_FIND_DATAW entry{};
  HANDLE search = ::FindFirstFileW(WidePath(path + "\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = win32::FromWide(entry.cFileName);
      // The search lists . and .. as well; recursing into them would never end.
      if (name == "." || name == "..")
        continue;
      const std::string child = path + "\\" + name;
      ::SetFileAttributesW(WidePath(child).c_str(), FILE_ATTRIBUTE_NORMAL);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(child);
      else
        ::DeleteFileW(WidePath(child).c_str());
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(WidePath(path).c_str());
}

FILETIME ToFileTime(const LocalClock& c) {
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(c.year);
  local.wMonth = static_cast<WORD>(c.month);
  local.wDay = static_cast<WORD>(c.day);
  local.wHour = static_cast<WORD>(c.hour);
  local.wMinute = static_cast<WORD>(c.minute);
  local.wSecond = static_cast<WORD>(c.second);
  // The reverse of what the program reads: FileTimeToLocalFileTime's
  // offset of today.
  FILETIME localTime{}, utc{};
  ::SystemTimeToFileTime(&local, &localTime);
  ::LocalFileTimeToFileTime(&localTime, &utc);
  return utc;
}

std::optional<std::string> ReadStartMenu() {
  // size is in bytes, not characters, as RegGetValueW expects.
  wchar_t value[MAX_PATH * 2] = {};
  DWORD size = sizeof value;
  // RRF_NOEXPAND keeps %VARIABLE% references unexpanded, so the saved text is exactly what gets
  // written back.
  if (::RegGetValueW(HKEY_CURRENT_USER, win32::Wide(kUserShellFolders).c_str(),
                     win32::Wide(kStartMenu).c_str(),
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, value,
                     &size) != ERROR_SUCCESS)
    return std::nullopt;
  return win32::FromWide(value);
}

void WriteStartMenu(const std::optional<std::string>& folder) {
  HKEY key = nullptr;
  // Creates the key if it is absent; if it can't be opened, nothing is written.
  if (::RegCreateKeyExA(HKEY_CURRENT_USER, kUserShellFolders, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
    return;
  if (folder) {
    const std::wstring wide = win32::Wide(*folder);
    ::RegSetValueExW(key, win32::Wide(kStartMenu).c_str(), 0, REG_EXPAND_SZ,
                     reinterpret_cast<const BYTE*>(wide.c_str()),
                     static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
  } else {
    ::RegDeleteValueW(key, win32::Wide(kStartMenu).c_str());
  }
  ::RegCloseKey(key);
}

}  // namespace

ScratchFolder::ScratchFolder() {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
  // 0 means failure, and a result above MAX_PATH is the buffer size needed; both leave path_
  // empty.
  if (n == 0 || n > MAX_PATH)
    return;
  // Shared by every ScratchFolder in the process, so folders made in one run get different names.
  // The 100 attempts step past names taken by folders already there.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    // GetTempPathW's result ends in a backslash, so the name is appended directly. Example:
    // process 4242 with counter 0 gives …\qp-test-4242-0.
    std::string candidate = win32::FromWide(std::wstring_view(temp, n)) + "qp-test-" +
                            std::to_string(::GetCurrentProcessId()) + "-" +
                            std::to_string(counter++);
    if (::CreateDirectoryW(WidePath(candidate).c_str(), nullptr)) {
      path_ = std::move(candidate);
      return;
    }
  }
}

ScratchFolder::~ScratchFolder() {
  if (!path_.empty())
    RemoveTree(path_);
}

bool PutFile(const std::string& path, const std::string& content) {
  HANDLE file = ::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  // WriteFile is skipped for empty content, so an empty file still counts as written.
  const bool ok =
      content.empty() ||
      (::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
       written == content.size());
  return ::CloseHandle(file) && ok;
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry{};
  HANDLE search = ::FindFirstFileW(WidePath(folder + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE)
    return names;
  do {
    const std::string name = win32::FromWide(entry.cFileName);
    if (name != "." && name != "..")
      names.push_back(name);
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  return names;
}

bool MakeSparseFile(const std::string& path, std::uint64_t size) {
  HANDLE file = ::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  DWORD ignored = 0;
  ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  // Moving the pointer to size and ending the file there extends or cuts it without writing any
  // data.
  const bool ok = ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
  return ::CloseHandle(file) && ok;
}

bool SetFileTimes(const std::string& path, const LocalClock& access, const LocalClock& write) {
  HANDLE file = ::CreateFileW(WidePath(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  const FILETIME accessTime = ToFileTime(access), writeTime = ToFileTime(write);
  // A null creation time leaves that time unchanged; FILE_WRITE_ATTRIBUTES access is enough to set
  // the others.
  const bool ok = ::SetFileTime(file, nullptr, &accessTime, &writeTime);
  return ::CloseHandle(file) && ok;
}

bool MakeFifo(const std::string&) {
  return false;  // Windows has no named pipes in its file system
}

bool MakeUnreadable(const std::string& path) {
  // Held until the test program ends, deliberately.
  return ::CreateFileW(WidePath(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr) != INVALID_HANDLE_VALUE;
}

bool RunningUnderWine() {
  // Wine's ntdll exports its version; Windows' does not.
  HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  // True only when the export is found.
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

bool WithoutPermissionOverride(const std::function<void()>& body) {
  body();
  return true;
}

bool MakeFolder(const std::string& path) {
  return ::CreateDirectoryW(WidePath(path).c_str(), nullptr) != 0;
}

bool MakeSymbolicLink(const std::string& target, const std::string& link) {
  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE: developer mode's users
  // may too (Windows 10 1703 on; older systems refuse the flag).
  constexpr DWORD kAllowUnprivileged = 0x2;
  const std::wstring wideLink = win32::Wide(link), wideTarget = win32::Wide(target);
  // If the call with the flag fails, it is tried again without the flag, which succeeds only for
  // users allowed to make links.
  return ::CreateSymbolicLinkW(wideLink.c_str(), wideTarget.c_str(), kAllowUnprivileged) ||
         ::CreateSymbolicLinkW(wideLink.c_str(), wideTarget.c_str(), 0);
}

bool MakeExecutable(const std::string&) {
  return true;
}

bool SystemAllowsFileName(const std::string& name) {
  if (name.empty())
    return false;
  for (unsigned char c : name) {
    // Bytes are checked one at a time, so UTF-8 bytes of 0x80 and above pass.
    if (c < 0x20 ||
        std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  return true;
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder + "\\" + name;
}

std::optional<unsigned> FileMode(const std::string&) {
  return std::nullopt;
}

bool RefuseNewFiles(const std::string& folder, bool refuse) {
  // Everyone may do everything, but for adding a file when refused (the
  // deny entry first, as Windows orders them).
  const char* sddl = refuse ? "D:P(D;;0x2;;;WD)(A;OICI;FA;;;WD)" : "D:P(A;OICI;FA;;;WD)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The text becomes a descriptor allocated by the system. It is released with LocalFree after
  // SetFileSecurityA, whatever that call returns.
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor,
                                                              nullptr))
    return false;
  // Only the folder's access list is replaced; its owner and other security parts stay.
  const bool set =
      ::SetFileSecurityA(folder.c_str(), DACL_SECURITY_INFORMATION, descriptor) != FALSE;
  ::LocalFree(descriptor);
  return set;
}

bool SetFileMode(const std::string&, unsigned) {
  return false;
}

ScopedEnvironment::~ScopedEnvironment() {
  // Replayed backwards, so a variable changed twice ends at its first value. A variable that was
  // not set gets the empty value, which removes it.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
    ::_putenv_s(it->first.c_str(), it->second ? it->second->c_str() : "");
}

void ScopedEnvironment::Remember(const std::string& name) {
  const char* value = ::getenv(name.c_str());
  // getenv reads the C runtime's environment, the same one _putenv_s changes.
  saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
}

void ScopedEnvironment::Set(const std::string& name, const std::string& value) {
  Remember(name);
  ::_putenv_s(name.c_str(), value.c_str());
}

void ScopedEnvironment::Unset(const std::string& name) {
  Remember(name);
  ::_putenv_s(name.c_str(), "");  // an empty value removes the variable
}

ScopedUserHome::ScopedUserHome(const std::string& home)
    : home_(home), savedStartMenu_(ReadStartMenu()) {
  // Example: home C:\t gives C:\t\Start Menu. Both folders are made before the registry points
  // there. When home is a file, MakeFolder fails and the registry still points at the path.
  const std::string startMenu = InFolder(home, kStartMenu);
  MakeFolder(startMenu);
  MakeFolder(InFolder(home, "Sendto"));
  WriteStartMenu(startMenu);
}

ScopedUserHome::~ScopedUserHome() {
  // Writes back the value read in the constructor, or deletes it when there was none.
  WriteStartMenu(savedStartMenu_);
}

std::string ScopedUserHome::EntryFolder() const {
  // The Start Menu lies directly under home here, so home with a separator is its parent.
  return home_ + "\\";
}

}  // namespace qp::testing
