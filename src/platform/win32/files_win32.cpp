// Files through kernel32's wide functions: the program's UTF-8 paths go to
// the system in UTF-16, in the "\\?\" form past MAX_PATH.

#include <windows.h>
// After windows.h, which they need.
#include <sddl.h>

#include <new>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/win32/leftover_files.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/win32_handles.h"
#include "platform/win32/write_all.h"

namespace qp::files {
namespace {

LocalTime ToLocal(const FILETIME& utc) {
  // FileTimeToLocalFileTime applies today's offset, not the one in force on
  // that date: the system's own habit, which the form's times follow.
  FILETIME local{};
  SYSTEMTIME st{};
  ::FileTimeToLocalFileTime(&utc, &local);
  ::FileTimeToSystemTime(&local, &st);
  return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

// Grows `buffer` until a "copy into a buffer of this size" call fits; the
// functions return the length copied, or the size needed when it does not.
template <typename Call>
Path CopiedPath(Call call) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD n = call(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0)
      return {};
    if (n < buffer.size())
      return win32::FromWide(std::wstring_view(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

// Where a write to `path` must land: the file itself, or for a symbolic link
// (any reparse point) the file it leads to, so that the link stays. nullopt
// for a link that leads nowhere the system can open.
std::optional<Path> WriteTarget(const Path& path) {
  const DWORD attributes = ::GetFileAttributesW(win32::WidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return path;
  win32::UniqueHandle file(::CreateFileW(
      win32::WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file)
    return std::nullopt;
  Path target = CopiedPath([&](wchar_t* buffer, DWORD size) {
    return ::GetFinalPathNameByHandleW(file.get(), buffer, size, FILE_NAME_NORMALIZED);
  });
  // The final name comes as "\\?\C:\..." or "\\?\UNC\server\...".
  if (target.rfind("\\\\?\\UNC\\", 0) == 0)
    target = "\\\\" + target.substr(8);
  else if (target.rfind("\\\\?\\", 0) == 0)
    target = target.substr(4);
  if (target.empty())
    return std::nullopt;
  return target;
}

// Security attributes that give the current user alone access to a new
// file, which otherwise inherits its folder's rights.
class OwnerOnlyRights {
 public:
  OwnerOnlyRights() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
      return;
    const win32::UniqueHandle tokenOwner(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    char* sid = nullptr;
    if (size == 0 || !::GetTokenInformation(token, TokenUser, user.data(), size, &size) ||
        !::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid))
      return;
    // A protected DACL with one entry: full access for that user.
    const std::string sddl = std::string("D:P(A;;FA;;;") + sid + ")";
    ::LocalFree(sid);
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                               &descriptor_, nullptr)) {
      attributes_.nLength = sizeof attributes_;
      attributes_.lpSecurityDescriptor = descriptor_;
      attributes_.bInheritHandle = FALSE;
    }
  }
  ~OwnerOnlyRights() {
    if (descriptor_)
      ::LocalFree(descriptor_);
  }
  OwnerOnlyRights(const OwnerOnlyRights&) = delete;
  OwnerOnlyRights& operator=(const OwnerOnlyRights&) = delete;

  bool ok() const { return descriptor_ != nullptr; }
  SECURITY_ATTRIBUTES* attributes() { return ok() ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

Path ExecutablePath() {
  const Path started = CopiedPath([](wchar_t* buffer, DWORD size) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer, size);
    // A cut-off path fills the buffer exactly: ask again with more room.
    return n == size ? size : n;
  });
  if (started.empty())
    return started;
  const std::wstring wide = win32::Wide(started);
  const Path spelledOut = CopiedPath(
      [&](wchar_t* buffer, DWORD size) { return ::GetLongPathNameW(wide.c_str(), buffer, size); });
  return spelledOut.empty() ? started : spelledOut;
}

Path CurrentDirectory() {
  return CopiedPath(
      [](wchar_t* buffer, DWORD size) { return ::GetCurrentDirectoryW(size, buffer); });
}

bool ChangeDirectory(const Path& path) {
  return ::SetCurrentDirectoryW(win32::Wide(path).c_str()) != 0;
}

std::optional<Entry> FindEntry(const Path& path) {
  // A path names one entry; wildcards would make the search a pattern.
  if (path.empty() || path.find_first_of("*?") != Path::npos)
    return std::nullopt;
  WIN32_FIND_DATAW data{};
  win32::FindHandle search(::FindFirstFileW(win32::WidePath(path).c_str(), &data));
  if (!search)
    return std::nullopt;
  Entry entry;
  entry.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!entry.isDirectory)
    entry.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  return entry;
}

namespace {

HANDLE Native(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

std::int64_t Stamp(const FILETIME& time) {
  return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

OpenError OpenErrorOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
      return OpenError::kMissing;
    default:  // no access, or held by a program that shares no reading
      return OpenError::kUnreadable;
  }
}

}  // namespace

static_assert(sizeof(std::intptr_t) == sizeof(HANDLE));

void ReadOnlyFile::Close() {
  if (handle_ != kClosed)
    ::CloseHandle(Native(handle_));
  handle_ = kClosed;
}

OpenError ReadOnlyFile::Open(const Path& path) {
  Close();
  if (path.empty())
    return OpenError::kMissing;
  // Shares reading only: no other program can write to the file while it is
  // open, so what is described is what goes out. Without backup semantics a
  // folder does not open.
  const std::wstring wide = win32::WidePath(path);
  win32::UniqueHandle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
  if (!file) {
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
      return OpenError::kNotAFile;
    return OpenErrorOf(error);
  }
  // The times before anything else is asked of the file: under Wine, the
  // questions below count as an access. Then a device ("CON", "NUL",
  // "\\.\PhysicalDrive0") or a pipe is refused, never read.
  LARGE_INTEGER size{};
  FILETIME creation{}, lastAccess{}, lastWrite{};
  const bool timesRead = ::GetFileTime(file.get(), &creation, &lastAccess, &lastWrite);
  if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileSizeEx(file.get(), &size) ||
      size.QuadPart < 0 || !timesRead)
    return OpenError::kNotAFile;
  times_.creation = ToLocal(creation);
  times_.lastAccess = ToLocal(lastAccess);
  times_.lastWrite = ToLocal(lastWrite);
  size_ = static_cast<std::uint64_t>(size.QuadPart);
  lastWriteStamp_ = Stamp(lastWrite);
  handle_ = reinterpret_cast<std::intptr_t>(file.Release());
  return OpenError::kNone;
}

std::int64_t ReadOnlyFile::Read(void* buffer, std::size_t capacity) {
  if (handle_ == kClosed)
    return -1;
  auto* out = static_cast<char*>(buffer);
  std::size_t filled = 0;
  while (filled < capacity) {
    const std::size_t room = capacity - filled;
    DWORD read = 0;
    if (!::ReadFile(Native(handle_), out + filled,
                    room > (1u << 30) ? (1u << 30) : static_cast<DWORD>(room), &read, nullptr))
      return -1;
    if (read == 0)
      break;
    filled += read;
  }
  return static_cast<std::int64_t>(filled);
}

bool ReadOnlyFile::Rewind() {
  LARGE_INTEGER start{};
  return handle_ != kClosed && ::SetFilePointerEx(Native(handle_), start, nullptr, FILE_BEGIN);
}

bool ReadOnlyFile::Unchanged() const {
  LARGE_INTEGER size{};
  FILETIME lastWrite{};
  return handle_ != kClosed && ::GetFileSizeEx(Native(handle_), &size) &&
         ::GetFileTime(Native(handle_), nullptr, nullptr, &lastWrite) &&
         static_cast<std::uint64_t>(size.QuadPart) == size_ && Stamp(lastWrite) == lastWriteStamp_;
}

bool ReadWholeFile(const Path& path, Bytes* content) {
  content->clear();
  return AppendWholeFile(path, content);
}

bool AppendWholeFile(const Path& path, Bytes* content) {
  const std::size_t before = content->size();
  win32::UniqueHandle file(::CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                                         nullptr));
  // Only a regular file: a device ("CON", "NUL") or a pipe is never waited on.
  if (!file || ::GetFileType(file.get()) != FILE_TYPE_DISK)
    return false;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
      static_cast<std::uint64_t>(size.QuadPart) >= SIZE_MAX - before)
    return false;
  // One more byte than the size, so a file that has not grown is known to be
  // at its end without a second allocation.
  std::size_t filled = before;
  try {
    content->resize(before + static_cast<std::size_t>(size.QuadPart) + 1);
    for (;;) {
      if (filled == content->size())
        content->resize(content->size() + (1 << 16));
      const std::size_t room = content->size() - filled;
      DWORD read = 0;
      if (!::ReadFile(file.get(), content->data() + filled,
                      room > (1u << 30) ? (1u << 30) : static_cast<DWORD>(room), &read, nullptr)) {
        content->resize(before);
        return false;
      }
      if (read == 0)
        break;
      filled += read;
    }
  } catch (const std::bad_alloc&) {
    content->resize(before);
    return false;
  }
  content->resize(filled);
  return true;
}

bool WriteFileAtomically(const Path& linkOrFile, const std::string& content, bool ownerOnly) {
  const std::optional<Path> target = WriteTarget(linkOrFile);
  if (!target)
    return false;
  const std::wstring path = win32::WidePath(*target);
  const bool fresh = ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
  OwnerOnlyRights rights;
  if (ownerOnly && fresh && !rights.ok())
    return false;
  // The copy is named for its file and its writer, so that a later write
  // removes what a killed one left: the whole new content, password and all.
  const Path folder = paths::FolderOfPath(*target);
  const std::string tempPrefix = target->substr(folder.size()) + ".tmp-";
  win32::RemoveLeftovers(folder, tempPrefix, "");
  const std::wstring temp = win32::WidePath(folder + win32::LeftoverName(tempPrefix, ""));
  bool ok;
  {
    win32::UniqueHandle file(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0,
                                           ownerOnly && fresh ? rights.attributes() : nullptr,
                                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
      return false;
    ok = win32::WriteAll(file.get(), content.data(), content.size()) &&
         ::FlushFileBuffers(file.get());
  }
  // ReplaceFileW keeps the old file's rights and attributes; a new file takes
  // its place with MoveFileExW. Where the replacing fails (a file system
  // without the support), MoveFileExW over the old one still swaps whole
  // files.
  if (ok) {
    ok = fresh ? ::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) != 0
               : ::ReplaceFileW(path.c_str(), temp.c_str(), nullptr,
                                REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0 ||
                     ::MoveFileExW(temp.c_str(), path.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  if (!ok)
    ::DeleteFileW(temp.c_str());
  return ok;
}

TimeStamp LocalTimeNow() {
  FILETIME utc{}, local{};
  SYSTEMTIME utcTime{}, localTime{};
  ::GetSystemTimeAsFileTime(&utc);
  ::FileTimeToSystemTime(&utc, &utcTime);
  // The rules of the time zone for today, summer time included.
  if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utcTime, &localTime))
    localTime = utcTime;
  ::SystemTimeToFileTime(&localTime, &local);
  const std::int64_t offset = (Stamp(local) - Stamp(utc)) / 10'000'000;  // seconds
  return {{localTime.wYear, localTime.wMonth, localTime.wDay, localTime.wHour, localTime.wMinute,
           localTime.wSecond},
          static_cast<int>((offset + (offset < 0 ? -30 : 30)) / 60)};
}

bool AppendToFile(const Path& path, const std::string& content) {
  OwnerOnlyRights rights;
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of
  // the file, whoever else appends at the time. (Reading is asked for only
  // because a lock needs it.)
  win32::UniqueHandle file(
      ::CreateFileW(win32::WidePath(path).c_str(), FILE_READ_DATA | FILE_APPEND_DATA | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, rights.attributes(),
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file || ::GetFileType(file.get()) != FILE_TYPE_DISK ||
      content.size() > (1u << 30))
    return false;  // one write takes a DWORD's worth; an entry is far less
  // Windows puts each such write at the end as one piece; Wine finds the end
  // first and writes there, so two writers at once can land on the same
  // place and one line overwrites the other. Every appender takes this lock
  // on a byte far past any content, which leaves readers and the content
  // alone and lines the writers up. Where the file system has no locks, the
  // write still goes.
  OVERLAPPED farByte{};
  farByte.OffsetHigh = 0x7FFFFFFF;
  const bool locked = ::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &farByte) != 0;
  DWORD written = 0;
  const bool ok = ::WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()),
                              &written, nullptr) &&
                  written == content.size();
  if (locked)
    ::UnlockFileEx(file.get(), 0, 1, 0, &farByte);
  return ok;
}

bool ReadFileTail(const Path& path, std::uint64_t maxBytes, Bytes* tail, std::uint64_t* size) {
  win32::UniqueHandle file(::CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER length{};
  if (!file || ::GetFileType(file.get()) != FILE_TYPE_DISK ||
      !::GetFileSizeEx(file.get(), &length) || length.QuadPart < 0)
    return false;
  *size = static_cast<std::uint64_t>(length.QuadPart);
  const std::uint64_t start = *size > maxBytes ? *size - maxBytes : 0;
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(start);
  if (*size - start > SIZE_MAX || !::SetFilePointerEx(file.get(), position, nullptr, FILE_BEGIN))
    return false;
  try {
    tail->resize(static_cast<std::size_t>(*size - start));
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::size_t filled = 0;
  while (filled < tail->size()) {
    const std::size_t room = tail->size() - filled;
    DWORD read = 0;
    if (!::ReadFile(file.get(), tail->data() + filled,
                    room > (1u << 30) ? (1u << 30) : static_cast<DWORD>(room), &read, nullptr))
      return false;
    if (read == 0)
      break;  // the file shrank meanwhile
    filled += read;
  }
  tail->resize(filled);
  return true;
}

bool CanCreateFilesIn(const Path& path) {
  const std::wstring folder = win32::WidePath(path);
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  // A read-only medium refuses whatever the folder's access list allows.
  // Asked through the folder itself: the volume's root may be out of reach.
  const win32::UniqueHandle handle(
      ::CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  DWORD volumeFlags = 0;
  if (handle &&
      ::GetVolumeInformationByHandleW(handle.get(), nullptr, 0, nullptr, nullptr, &volumeFlags,
                                      nullptr, 0) &&
      (volumeFlags & FILE_READ_ONLY_VOLUME))
    return false;
  // The folder's access list, checked against this process's token as
  // creating a file would meet it. (The read-only attribute means nothing
  // on a folder.)
  constexpr SECURITY_INFORMATION kParts =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD size = 0;
  ::GetFileSecurityW(folder.c_str(), kParts, nullptr, 0, &size);
  std::vector<BYTE> descriptor(size);
  if (size == 0 || !::GetFileSecurityW(folder.c_str(), kParts, descriptor.data(), size, &size))
    return false;
  HANDLE processToken = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &processToken))
    return false;
  const win32::UniqueHandle processOwner(processToken);
  // AccessCheck wants an impersonation token.
  HANDLE token = nullptr;
  if (!::DuplicateToken(processToken, SecurityImpersonation, &token))
    return false;
  const win32::UniqueHandle tokenOwner(token);
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                          FILE_ALL_ACCESS};
  DWORD wanted = FILE_ADD_FILE;
  ::MapGenericMask(&wanted, &mapping);
  PRIVILEGE_SET privileges{};
  DWORD privilegesSize = sizeof privileges;
  DWORD granted = 0;
  BOOL allowed = FALSE;
  return ::AccessCheck(descriptor.data(), token, wanted, &mapping, &privileges, &privilegesSize,
                       &granted, &allowed) &&
         allowed;
}

bool MakeFolders(const Path& folder) {
  // Each folder on the way (no UTF-8 character holds a separator's byte).
  // Steps that are no folder of their own ("C:", "\\server") or exist
  // already fail harmlessly; whether the folder is there at the end decides.
  for (std::size_t i = 1; i < folder.size(); ++i) {
    if (folder[i] == '\\' || folder[i] == '/')
      ::CreateDirectoryW(win32::WidePath(folder.substr(0, i)).c_str(), nullptr);
  }
  ::CreateDirectoryW(win32::WidePath(folder).c_str(), nullptr);
  const DWORD attributes = ::GetFileAttributesW(win32::WidePath(folder).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Privacy RestrictToOwner(const Path& path) {
  if (::GetFileAttributesW(win32::WidePath(path).c_str()) == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      return Privacy::kMissing;
  }
  // Windows files keep the access lists their folders give them, which the
  // user's profile folders keep to the user already; they are left as they
  // are.
  return Privacy::kAlreadyPrivate;
}

bool RemoveFile(const Path& path) {
  return ::DeleteFileW(win32::WidePath(path).c_str()) != 0;
}

}  // namespace qp::files
