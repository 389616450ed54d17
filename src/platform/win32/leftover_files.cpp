#include "platform/win32/leftover_files.h"

#include <windows.h>

#include <atomic>
#include <charconv>
#include <optional>

#include "platform/paths.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/win32_handles.h"

namespace qp::win32 {
namespace {

bool AllDigits(std::string_view s) {
  if (s.empty() || s.size() > 10)
    return false;
  for (char c : s) {
    if (c < '0' || c > '9')
      return false;
  }
  return true;
}

// The writer's process id when `name` is one of the files, else nullopt.
std::optional<DWORD> WriterOf(std::string_view name, std::string_view prefix,
                              std::string_view suffix) {
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix))
    return std::nullopt;
  const std::string_view middle =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const std::size_t dash = middle.find('-');
  if (dash == std::string_view::npos || !AllDigits(middle.substr(0, dash)) ||
      !AllDigits(middle.substr(dash + 1)))
    return std::nullopt;
  unsigned long long id = 0;
  const std::string_view digits = middle.substr(0, dash);
  std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (id > 0xFFFFFFFFull)
    return std::nullopt;
  return static_cast<DWORD>(id);
}

// Whether the process may still be writing. Only a process the system no
// longer knows is gone: one that can't be opened (another user's) or one
// whose id was taken again keeps its files, which only delays their removal.
bool MayBeRunning(DWORD id) {
  if (id == ::GetCurrentProcessId())
    return true;
  const UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, id));
  if (!process)
    return ::GetLastError() != ERROR_INVALID_PARAMETER;
  return ::WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0;
}

// Removes the file unless someone has it open: opened without sharing, it
// is then the caller's alone, and it is removed only when it is a plain file
// (not a folder, not a link that leads elsewhere).
void RemoveUnused(const std::wstring& path) {
  const UniqueHandle file(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file)
    return;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return;
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

Path LeftoverName(std::string_view prefix, std::string_view suffix) {
  static std::atomic<unsigned> counter{0};
  return std::string(prefix) + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(counter++) + std::string(suffix);
}

void RemoveLeftovers(const Path& folder, std::string_view prefix, std::string_view suffix) {
  // The pattern only narrows the listing; each name is checked whole below,
  // since the system also matches the short names.
  WIN32_FIND_DATAW found{};
  const FindHandle search(
      ::FindFirstFileExW(WidePath(paths::JoinPath(folder, std::string(prefix) + "*")).c_str(),
                         FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
  if (!search)
    return;
  do {
    const Path name = FromWide(found.cFileName);
    const std::optional<DWORD> writer = WriterOf(name, prefix, suffix);
    if (writer && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !MayBeRunning(*writer))
      RemoveUnused(WidePath(paths::JoinPath(folder, name)));
  } while (::FindNextFileW(search.get(), &found));
}

}  // namespace qp::win32
