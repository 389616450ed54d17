// Paths and UTF-16 bytes through the code page conversions. Portable: it
// needs nothing of the system but the conversions themselves.

#include "platform/codepage.h"
#include "platform/utf8_char.h"

namespace qp::codepage {

std::string PathToText(std::string_view path) {
  return Convert(path, kUtf8, TextCodePage());
}

std::string TextToPath(std::string_view text) {
  return Convert(text, TextCodePage(), kUtf8);
}

std::string ValidUtf8(std::string_view bytes) {
  if (IsValidUtf8(bytes))
    return std::string(bytes);
  // One U+FFFD for each broken sequence (a lead byte with the continuation
  // bytes that follow it), the same on every system.
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t size = Utf8CharSize(bytes, i);
    const std::string_view character = bytes.substr(i, size);
    out += IsValidUtf8(character) ? character : std::string_view("\xEF\xBF\xBD");
    i += size;
  }
  return out;
}

std::u16string PathToUtf16(std::string_view path) {
  return ToUtf16(path, kUtf8);
}

std::string PathFromUtf16(std::u16string_view units) {
  return FromUtf16(units, kUtf8);
}

std::u16string Utf16LeUnits(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return units;
}

std::string Utf16LeBytes(std::u16string_view units) {
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

}  // namespace qp::codepage
