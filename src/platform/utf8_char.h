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

// Whether every byte of `text` belongs to a well-formed UTF-8 character: no
// stray continuation byte, no cut-off sequence, no overlong form, no
// surrogate and nothing past U+10FFFF.
inline bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    const std::size_t size = Utf8CharSize(text, i);
    if (size == 1)
      return false;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    // The second byte's range rules out the overlong forms, the surrogates
    // and what lies past U+10FFFF.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
      return false;
    const std::size_t expected = lead <= 0xDF ? 2 : lead <= 0xEF ? 3 : 4;
    if (size != expected)
      return false;
    i += size;
  }
  return true;
}

}  // namespace qp::codepage
