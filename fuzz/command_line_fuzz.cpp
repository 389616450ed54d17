// The Windows command line's splitting, as GetCommandLineA hands it over
// whole: arguments written back by the quoting rules the splitter reads
// (blanks or control characters inside, or nothing at all: in double quotes)
// must split into the same arguments, and whatever the line, every argument
// is text of the line. A wrong split sends the wrong file, or none.

#include "app/command_line.h"
#include "fuzz/fuzz_support.h"
#include "platform/text_find.h"

namespace {

bool NeedsQuotes(std::string_view argument) {
  if (argument.empty())
    return true;
  for (char c : argument) {
    if (static_cast<unsigned char>(c) <= ' ')
      return true;
  }
  return false;
}

// What can be written on a command line without escapes: no double quote,
// and whole characters of the code page, as the system's conversion from
// UTF-16 gives them.
bool Writable(std::string_view argument) {
  return argument.find('"') == std::string_view::npos && qp::fuzz::IsWholeText(argument);
}

}  // namespace

// Input: one byte of flags (bit 0: GBK instead of UTF-8; bit 1: the
// program's path quoted), then arguments separated by NUL bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  qp::codepage::ScopedTextCodePage codePage(qp::fuzz::CodePageOf(data[0]));
  const bool quotedProgram = (data[0] & 2) != 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  // Any line splits into arguments that are its own text. A line the
  // system could have made (whole characters: a lead byte never stands
  // before a quote, as the system's own parser also takes the byte after a
  // lead byte with it) gives none holding a double quote.
  const bool wholeLine = qp::fuzz::IsWholeText(rest);
  for (const qp::Text& argument : qp::app::SplitCommandLine(rest)) {
    QP_FUZZ_CHECK(argument.empty() || qp::text::ContainsText(rest, argument), rest, argument);
    QP_FUZZ_CHECK(!wholeLine || argument.find('"') == std::string::npos, rest, argument);
  }

  std::vector<qp::Text> arguments;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t nul = rest.find('\0', start);
    if (nul == std::string_view::npos)
      nul = rest.size();
    const std::string_view argument = rest.substr(start, nul - start);
    if (Writable(argument))
      arguments.emplace_back(argument);
    start = nul + 1;
  }
  qp::Text line = quotedProgram ? "\"C:\\Program Files\\Quillpost.exe\"" : "Quillpost.exe";
  for (const qp::Text& argument : arguments)
    line += " " + (NeedsQuotes(argument) ? "\"" + argument + "\"" : argument);
  const std::vector<qp::Text> split = qp::app::SplitCommandLine(line);
  QP_FUZZ_CHECK(split == arguments, line, split.empty() ? "" : split.front());
  return 0;
}
