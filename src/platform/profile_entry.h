#pragma once
// The writes both profile implementations refuse.

#include <optional>
#include <string_view>

#include "platform/text.h"

namespace qp::profile {

// True when writing this entry would break the file's lines: a line break in
// the section, key or value would start lines of their own and change other
// keys, and an '=' in the key would move where its value begins. Each text
// counts up to its first NUL, where the profile functions' C strings end.
inline bool SpillsIntoOtherLines(std::string_view section, std::string_view key,
                                 const std::optional<Text>& value) {
  auto hasLineBreak = [](std::string_view s) {
    return s.substr(0, s.find('\0')).find_first_of("\r\n") != std::string_view::npos;
  };
  key = key.substr(0, key.find('\0'));
  return hasLineBreak(section) || hasLineBreak(key) || key.find('=') != std::string_view::npos ||
         (value && hasLineBreak(*value));
}

}  // namespace qp::profile
