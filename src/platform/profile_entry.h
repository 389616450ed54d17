#pragma once
// The writes both profile implementations refuse.

#include <optional>
#include <string_view>

#include "platform/text.h"

namespace qp::profile {

// True when writing this entry would break the file's lines: a line break in
// the section, key or value would start lines of their own and change other
// keys, and an '=' in the key would move where its value begins.
inline bool SpillsIntoOtherLines(std::string_view section, std::string_view key,
                                 const std::optional<Text>& value) {
  auto hasLineBreak = [](std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
  };
  return hasLineBreak(section) || hasLineBreak(key) || key.find('=') != std::string_view::npos ||
         (value && hasLineBreak(*value));
}

}  // namespace qp::profile
