#include "app/command_line.h"

#include <cstdint>
#include <optional>

#include "app/settings.h"
#include "cloud/origins.h"
#include "platform/codepage.h"
#include "platform/shell_link.h"
#include "platform/text_find.h"
#include "texts/system_texts.h"

namespace qp::app {
namespace {

bool IsSeparator(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

std::vector<Path> SplitCommandLine(std::string_view line, unsigned codePage) {
  std::size_t i = 0;
  auto step = [&] { i += codepage::CharSize(line, i, codePage); };

  // The program's own path.
  if (i < line.size() && line[i] == '"') {
    ++i;
    while (i < line.size() && line[i] != '"')
      step();
    if (i < line.size())
      ++i;  // the closing quote
  } else {
    while (i < line.size() && line[i] != ' ')
      step();
  }

  std::vector<Path> args;
  for (;;) {
    while (i < line.size() && IsSeparator(line[i]))
      ++i;
    if (i >= line.size())
      return args;
    std::size_t start = i;
    if (line[i] == '"') {
      start = ++i;
      while (i < line.size() && line[i] != '"')
        step();
      args.emplace_back(line.substr(start, i - start));
      if (i < line.size())
        ++i;  // the closing quote
    } else {
      while (i < line.size() && !IsSeparator(line[i]) && line[i] != '"')
        step();
      args.emplace_back(line.substr(start, i - start));
    }
  }
}

std::vector<Path> GivenArguments(const process::CommandLine& line) {
  return line.whole ? SplitCommandLine(*line.whole) : line.split;
}

namespace {

// A count of entries: digits only, one too large for the type taken as the
// largest, which asks for all.
std::optional<std::size_t> ReadCount(std::string_view digits) {
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::size_t count = 0;
  for (char c : digits) {
    const std::size_t digit = static_cast<std::size_t>(c - '0');
    if (count > (SIZE_MAX - digit) / 10)
      return SIZE_MAX;
    count = count * 10 + digit;
  }
  return count;
}

}  // namespace

Options ReadOptions(const std::vector<Path>& arguments) {
  Options options;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const Path& argument = arguments[i];
    if (!optionsEnded && process::IsSystemHelpSwitch(argument)) {
      if (options.request == Options::Request::kRun)
        options.request = Options::Request::kHelp;
    } else if (optionsEnded || argument.empty() || argument[0] != '-') {
      options.files.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--terminal") {
      options.terminal = true;
    } else if (argument == "--with-names") {
      options.withNames = true;
    } else if (argument == "--help" || argument == "-h") {
      if (options.request == Options::Request::kRun)
        options.request = Options::Request::kHelp;
    } else if (argument == "--history" || argument.rfind("--history=", 0) == 0) {
      std::optional<std::size_t> count;
      if (argument.size() > 9) {
        count = ReadCount(std::string_view(argument).substr(10));
        if (!count) {
          options.request = Options::Request::kUnknownOption;
          options.unknownOption = argument;
          return options;
        }
      } else if (i + 1 < arguments.size()) {
        // A number after it is its count, never a file to publish.
        if ((count = ReadCount(arguments[i + 1])))
          ++i;
      }
      if (options.request == Options::Request::kRun) {
        options.request = Options::Request::kHistory;
        options.historyCount = count.value_or(options.historyCount);
      }
    } else if (argument == "--version") {
      if (options.request == Options::Request::kRun)
        options.request = Options::Request::kVersion;
    } else {
      // A mistyped option must not be taken for a file: it would be looked
      // up, and the session checked, for nothing.
      options.request = Options::Request::kUnknownOption;
      options.unknownOption = argument;
      return options;
    }
  }
  return options;
}

namespace {

// A text of the command line, naming the executable as the user types it.
std::string NamingTheProgram(const char* utf8) {
  return text::ReplaceAll(utf8, texts::kProgramMarker, shelllink::ExecutableName());
}

}  // namespace

std::string HelpText() {
  return NamingTheProgram(texts::kUsage) + texts::kHelp + SettingsFilePath() + "\n" +
         texts::kHistoryFileLabel + HistoryFilePath() + "\n";
}

std::string VersionText() {
  // The origins are the build's: which service a copy talks to is worth
  // telling, as a test build talks to another one.
  const cloud::ServiceOrigins& origins = cloud::Origins();
  return std::string(texts::kVersion) + QUILLPOST_VERSION "\n" + texts::kServiceOrigins +
         origins.account + " " + origins.upload + " " + origins.share + "\n";
}

std::string UnknownOptionText(const Path& option) {
  return texts::kUnknownOption + option + "\n" + NamingTheProgram(texts::kUsage) +
         NamingTheProgram(texts::kSeeHelp);
}

bool ResolveArguments(const process::CommandLine& line, std::vector<Path>* arguments) {
  std::vector<Path> resolved;
  for (const Path& argument : GivenArguments(line)) {
    std::optional<Path> absolute = process::MakeAbsolute(argument, line.startFolder);
    if (!absolute)
      return false;
    resolved.push_back(std::move(*absolute));
  }
  *arguments = std::move(resolved);
  return true;
}

}  // namespace qp::app
