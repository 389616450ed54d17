#include "cloud/form_values.h"

#include <cstdio>

#include "platform/codepage.h"
#include "platform/files.h"

namespace qp::cloud {
namespace {

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/' || c == ':';
#else
  return c == files::kPathSeparator;
#endif
}

Text DateText(const files::LocalTime& t) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", t.year, t.month, t.day);
  return buffer;
}

Text TimeOfDayText(const files::LocalTime& t) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return buffer;
}

}  // namespace

bool GetFileTimeTexts(const Path& path, Text* creation, Text* lastWrite, Text* lastAccess) {
  files::ReadOnlyFile file;
  if (file.Open(path) != files::OpenError::kNone)
    return false;
  FileTimeTexts(file.times(), creation, lastWrite, lastAccess);
  return true;
}

void FileTimeTexts(const files::Times& times, Text* creation, Text* lastWrite, Text* lastAccess) {
  *creation = DateText(times.creation) + " " + TimeOfDayText(times.creation);
  *lastWrite = DateText(times.lastWrite) + " " + TimeOfDayText(times.lastWrite);
  Text accessTime = TimeOfDayText(times.lastAccess);
  *lastAccess = DateText(times.lastAccess) + " " + (accessTime == "00:00:00" ? "" : accessTime);
}

Path FileNameOfPath(const Path& path, bool keepExtension) {
  // PathFindFileName: the name starts after the last separator that is
  // followed by something other than another separator.
  // A name whose last character is a separator is no name. Stepped in
  // UTF-8, whatever the Text code page.
  size_t start = 0;
  bool endsInSeparator = false;
  for (size_t pos = 0; pos < path.size();) {
    size_t size = codepage::CharSize(path, pos, codepage::kUtf8);
    endsInSeparator = size == 1 && IsSeparator(path[pos]);
    if (endsInSeparator && pos + 1 < path.size() && !IsSeparator(path[pos + 1]))
      start = pos + 1;
    pos += size;
  }
  Path name = path.substr(start);
  if (name.empty() || endsInSeparator)
    return {};
  if (keepExtension)
    return name;
  return name.substr(0, name.size() - ExtensionOfPath(name).size());
}

Path ExtensionOfPath(const Path& path) {
  size_t dot = Path::npos;
  for (size_t pos = 0; pos < path.size();) {
    size_t size = codepage::CharSize(path, pos, codepage::kUtf8);
    if (size == 1 && (IsSeparator(path[pos]) || path[pos] == ' '))
      dot = Path::npos;
    else if (size == 1 && path[pos] == '.')
      dot = pos;
    pos += size;
  }
  return dot == Path::npos ? Path() : path.substr(dot);
}

std::int64_t FileSizeKiB(const Path& path) {
  std::optional<files::Entry> entry = files::FindEntry(path);
  if (!entry)
    return -1;
  return SizeInKiB(entry->size);
}

std::int64_t SizeInKiB(std::uint64_t bytes) {
  // The whole 64-bit size: a file of 2 GiB or more still gets its true size.
  return static_cast<std::int64_t>((bytes + 1023) / 1024);
}

// No fault guard: both inputs are sized strings and every conversion reads
// within their lengths, so there is nothing left for a guard to catch; one
// around it would only hide a real fault.
Bytes TextToUtf8(const Text& text, const Bytes& utf16) {
  std::u16string units;
  if (!text.empty()) {
    units = codepage::ToUtf16(text, codepage::TextCodePage());
  } else {
    units = codepage::Utf16LeUnits(ToText(utf16));
  }
  if (units.empty())
    return {};
  return ToBytes(codepage::FromUtf16(units, codepage::kUtf8));
}

}  // namespace qp::cloud
