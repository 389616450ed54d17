#pragma once
// The size of one UTF-8 character, for both code page implementations: the
// systems' own functions step over double-byte characters, not UTF-8.

#include <cstddef>
#include <string_view>

namespace qp::codepage {

// The bytes of the UTF-8 character at `pos` (at least 1): only real
// continuation bytes belong to it, so a broken sequence never swallows the
// ASCII byte after it. `pos` must lie inside `text`.
inline std::size_t Utf8CharSize(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t size = 1;
  if (lead >= 0xC2 && lead <= 0xDF)
    size = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    size = 3;
  else if (lead >= 0xF0 && lead <= 0xF4)
    size = 4;
  std::size_t n = 1;
  while (n < size && pos + n < text.size() &&
         (static_cast<unsigned char>(text[pos + n]) & 0xC0) == 0x80) {
    ++n;
  }
  return n;
}

}  // namespace qp::codepage
