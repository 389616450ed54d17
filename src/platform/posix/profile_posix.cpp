// The profile functions on a small INI reader and writer of our own: the INI
// libraries at hand either only read (inih) or rewrite the whole file in their
// own layout, while users edit this file by hand and expect every line the
// program does not own to stay exactly as they wrote it.

#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/profile_entry.h"

namespace qp::profile {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Names compare without regard to ASCII case. Only whole single-byte
// characters are folded, so the trail byte of a GBK character that happens to
// look like a letter keeps its case.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size();) {
    const std::size_t n = codepage::CharSize(a, i);
    if (n == 1) {
      char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z')
        x = static_cast<char>(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z')
        y = static_cast<char>(y - 'A' + 'a');
      if (x != y)
        return false;
    } else if (a.substr(i, n) != b.substr(i, n)) {
      return false;
    }
    i += n;
  }
  return true;
}

// One line of the file, its line break kept so an unchanged line is written
// back byte for byte.
struct Line {
  std::string raw;
  std::string_view Content() const {
    std::string_view s = raw;
    if (!s.empty() && s.back() == '\n')
      s.remove_suffix(1);
    if (!s.empty() && s.back() == '\r')
      s.remove_suffix(1);
    return s;
  }
};

// A line ends at LF, CR LF, or a CR alone (as old Mac editors save), as the
// system's own profile functions read them.
std::vector<Line> SplitLines(const Text& content) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find_first_of("\r\n", start);
    if (end == Text::npos)
      end = content.size();
    else if (content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n')
      end += 2;
    else
      ++end;
    lines.push_back({content.substr(start, end - start)});
    start = end;
  }
  return lines;
}

bool EndsWithLineBreak(const std::string& raw) {
  return !raw.empty() && (raw.back() == '\n' || raw.back() == '\r');
}

// The line break of the file's first line, which new lines follow; LF for a
// file without one.
std::string LineBreakOf(const std::vector<Line>& lines) {
  if (lines.empty())
    return "\n";
  const std::string& first = lines[0].raw;
  if (first.ends_with("\r\n"))
    return "\r\n";
  return first.ends_with('\r') ? "\r" : "\n";
}

// The file's bytes, unless it is no settings file: one larger than any is
// not read whole (checked before reading, and after, for one that grew).
bool ReadSettingsFile(const Text& path, Bytes* content) {
  const std::optional<files::Entry> entry = files::FindEntry(path);
  if (entry && entry->size > kMaxFileBytes)
    return false;
  return files::ReadWholeFile(path, content) && content->size() <= kMaxFileBytes;
}

// The text a line holds for parsing: an editor's byte-order mark before the
// first line is not part of it.
std::string_view Parsed(const std::vector<Line>& lines, std::size_t i) {
  std::string_view s = lines[i].Content();
  if (i == 0 && s.substr(0, kUtf8Bom.size()) == kUtf8Bom)
    s.remove_prefix(kUtf8Bom.size());
  return Trim(s);
}

// "[name]" gives name; anything else is not a section header.
std::optional<std::string_view> SectionName(std::string_view line) {
  if (line.empty() || line.front() != '[')
    return std::nullopt;
  line.remove_prefix(1);
  const std::size_t close = line.find(']');
  return Trim(close == std::string_view::npos ? line : line.substr(0, close));
}

// The key of a "key=value" line; lines without '=' hold no key.
std::optional<std::string_view> KeyName(std::string_view line) {
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos)
    return std::nullopt;
  return Trim(line.substr(0, eq));
}

std::string_view ValueOf(std::string_view line) {
  std::string_view value = Trim(line.substr(line.find('=') + 1));
  // One pair of matching quotes around the whole value is dropped.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// Where a section lies in the file: its header line, and the lines up to the
// next header.
struct SectionRange {
  std::size_t header = 0, begin = 0, end = 0;
};

std::optional<SectionRange> FindSection(const std::vector<Line>& lines, std::string_view section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto name = SectionName(Parsed(lines, i));
    if (!name || !SameName(*name, section))
      continue;
    SectionRange range{i, i + 1, i + 1};
    while (range.end < lines.size() && !SectionName(Parsed(lines, range.end)))
      ++range.end;
    return range;
  }
  return std::nullopt;
}

std::optional<std::size_t> FindKey(const std::vector<Line>& lines, const SectionRange& range,
                                   std::string_view key) {
  for (std::size_t i = range.begin; i < range.end; ++i) {
    auto name = KeyName(Parsed(lines, i));
    if (name && SameName(*name, key))
      return i;
  }
  return std::nullopt;
}

// How a file stores its text. Windows' profile functions read and write a
// file that opens with a UTF-16 byte-order mark in UTF-16, and so does this;
// any other file holds Text as it is.
enum class Encoding { kText, kUtf16Le, kUtf16Be };

// The file's text. false when there is none this engine can read and write
// back unchanged: UTF-16 that does not survive the trip through the Text code
// page, or NUL bytes without a byte-order mark (UTF-16 nobody marked), which
// a write would garble with lines of another encoding.
bool Decode(const Bytes& content, Encoding* encoding, Text* text) {
  const bool le = content.size() >= 2 && content[0] == 0xFF && content[1] == 0xFE;
  const bool be = content.size() >= 2 && content[0] == 0xFE && content[1] == 0xFF;
  if (!le && !be) {
    *encoding = Encoding::kText;
    *text = ToText(content);
    return text->find('\0') == Text::npos;
  }
  *encoding = le ? Encoding::kUtf16Le : Encoding::kUtf16Be;
  std::u16string units;
  for (std::size_t i = 2; i + 1 < content.size(); i += 2) {
    const unsigned first = content[i], second = content[i + 1];
    units.push_back(static_cast<char16_t>(le ? (second << 8) | first : (first << 8) | second));
  }
  *text = codepage::FromUtf16(units, codepage::TextCodePage());
  return content.size() % 2 == 0 && codepage::ToUtf16(*text, codepage::TextCodePage()) == units;
}

Text Encode(const Text& text, Encoding encoding) {
  if (encoding == Encoding::kText)
    return text;
  const bool le = encoding == Encoding::kUtf16Le;
  Text out = le ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t unit : codepage::ToUtf16(text, codepage::TextCodePage())) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    out += le ? low : high;
    out += le ? high : low;
  }
  return out;
}

// The profile functions take C strings: each argument ends at its first NUL,
// as on Windows. A NUL written into the file would make all of it unreadable
// as text, and with it every other key.
Text UpToNul(const Text& text) {
  return text.substr(0, text.find('\0'));
}

}  // namespace

Text ReadString(const Text& sectionArgument, const Text& keyArgument, const Text& defaultValue,
                const Text& path, std::size_t bufferSize) {
  const Text section = UpToNul(sectionArgument), key = UpToNul(keyArgument);
  Text result = UpToNul(defaultValue);
  Bytes content;
  Encoding encoding;
  Text text;
  if (ReadSettingsFile(path, &content) && Decode(content, &encoding, &text)) {
    const std::vector<Line> lines = SplitLines(text);
    if (auto range = FindSection(lines, section)) {
      if (auto line = FindKey(lines, *range, key))
        result = Text(ValueOf(Parsed(lines, *line)));
    }
  }
  const std::size_t room = bufferSize == 0 ? 0 : bufferSize - 1;
  if (result.size() > room)
    result.resize(room);
  return result;
}

bool WriteString(const Text& sectionArgument, const Text& keyArgument,
                 const std::optional<Text>& valueArgument, const Text& path) {
  const Text section = UpToNul(sectionArgument), key = UpToNul(keyArgument);
  const std::optional<Text> value =
      valueArgument ? std::optional<Text>(UpToNul(*valueArgument)) : std::nullopt;
  if (SpillsIntoOtherLines(section, key, value))
    return false;
  // A file that is there but can't be read is not rewritten from nothing:
  // that would throw away everything else in it.
  Bytes content;
  if (!ReadSettingsFile(path, &content) && files::FindEntry(path))
    return false;
  Encoding encoding;
  Text text;
  if (!Decode(content, &encoding, &text))
    return false;
  std::vector<Line> lines = SplitLines(text);
  // New lines follow the file's own line breaks.
  const std::string eol = LineBreakOf(lines);
  const std::string newLine = value ? key + "=" + *value + eol : std::string();

  auto range = FindSection(lines, section);
  if (!range) {
    if (!value)
      return true;  // nothing to remove, and nothing is created for it
    if (!lines.empty() && !EndsWithLineBreak(lines.back().raw))
      lines.back().raw += eol;
    lines.push_back({"[" + section + "]" + eol});
    lines.push_back({newLine});
  } else if (auto at = FindKey(lines, *range, key)) {
    if (value)
      lines[*at].raw = newLine;
    else
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*at));
  } else if (value) {
    // A new key goes after the section's last non-blank line, so the blank
    // line that separates it from the next section stays in its place.
    std::size_t after = range->end;
    while (after > range->begin && Parsed(lines, after - 1).empty())
      --after;
    if (!EndsWithLineBreak(lines[after - 1].raw))
      lines[after - 1].raw += eol;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after), Line{newLine});
  } else {
    return true;
  }

  Text out;
  for (const Line& line : lines)
    out += line.raw;
  return files::WriteFileAtomically(path, Encode(out, encoding), /*ownerOnly=*/true);
}

}  // namespace qp::profile
