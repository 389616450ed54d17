// The profile functions themselves: the settings file is the system's INI
// file, in the ANSI code page, as every other Windows program reads it.

#include <windows.h>

#include <vector>

#include "platform/profile.h"
#include "platform/profile_entry.h"

namespace qp::profile {

Text ReadString(const Text& section, const Text& key, const Text& defaultValue, const Text& path,
                std::size_t bufferSize) {
  if (bufferSize == 0)
    return {};
  // The function takes a DWORD size; a larger buffer would not be used.
  const DWORD size = bufferSize > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(bufferSize);
  std::vector<char> buffer(size, '\0');
  const DWORD n = ::GetPrivateProfileStringA(section.c_str(), key.c_str(), defaultValue.c_str(),
                                             buffer.data(), size, path.c_str());
  return Text(buffer.data(), n);
}

bool WriteString(const Text& section, const Text& key, const std::optional<Text>& value,
                 const Text& path) {
  if (SpillsIntoOtherLines(section, key, value))
    return false;
  // No value (a null pointer) removes the key, as the function documents.
  return ::WritePrivateProfileStringA(section.c_str(), key.c_str(),
                                      value ? value->c_str() : nullptr, path.c_str()) != 0;
}

}  // namespace qp::profile
