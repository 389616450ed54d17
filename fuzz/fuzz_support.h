#pragma once
// What every fuzz target shares: cutting one input into the parts a parser
// takes, writing text as the service's JSON writer escapes it, and checking a
// property so that a failure keeps its input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"

namespace qp::fuzz {

// The input cut at its first `count` - 1 NUL bytes; missing parts are empty,
// and the last part takes the rest, NUL bytes included.
inline std::vector<std::string> Parts(const std::uint8_t* data, std::size_t size,
                                      std::size_t count) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  while (parts.size() + 1 < count) {
    const std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos)
      break;
    parts.emplace_back(input.substr(0, nul));
    input.remove_prefix(nul + 1);
  }
  parts.emplace_back(input);
  parts.resize(count);
  return parts;
}

// The text with every byte outside printable ASCII as \xHH, for reports.
inline std::string Printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    }
  }
  return out;
}

[[noreturn]] inline void Fail(const char* property,
                              std::initializer_list<std::string_view> values) {
  std::fprintf(stderr, "property failed: %s\n", property);
  for (std::string_view value : values)
    std::fprintf(stderr, "  \"%s\"\n", Printable(value).c_str());
  std::abort();  // libFuzzer keeps the input as a crash
}

// Text that survives the trip through UTF-16 in the Text code page: the
// properties that compare bytes hold for such text only.
inline bool IsWholeText(std::string_view text) {
  const unsigned codePage = codepage::TextCodePage();
  return codepage::FromUtf16(codepage::ToUtf16(text, codePage), codePage) == text;
}

// The Text code page an input asks for with one bit: the target systems'
// GBK or the POSIX stand-in's UTF-8.
inline unsigned CodePageOf(std::uint8_t flags) {
  return (flags & 1) ? codepage::kGbk : codepage::kUtf8;
}

// The service's escaping: JSON's short escapes, every other control
// character, every non-ASCII unit and "%" as \uXXXX.
inline std::string ServiceEscape(std::u16string_view units) {
  std::string out;
  for (char16_t unit : units) {
    switch (unit) {
      case u'"':
        out += "\\\"";
        break;
      case u'\\':
        out += "\\\\";
        break;
      case u'/':
        out += "\\/";
        break;
      case u'\b':
        out += "\\b";
        break;
      case u'\f':
        out += "\\f";
        break;
      case u'\n':
        out += "\\n";
        break;
      case u'\r':
        out += "\\r";
        break;
      case u'\t':
        out += "\\t";
        break;
      default:
        if (unit < 0x20 || unit >= 0x7F || unit == u'%') {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
          out += escape;
        } else {
          out += static_cast<char>(unit);
        }
    }
  }
  return out;
}

}  // namespace qp::fuzz

// Checks a property of the parser's result; the values name what to print.
#define QP_FUZZ_CHECK(condition, ...)              \
  do {                                             \
    if (!(condition))                              \
      ::qp::fuzz::Fail(#condition, {__VA_ARGS__}); \
  } while (0)
