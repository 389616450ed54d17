#pragma once
// The command line as the program uses it: split into arguments (a Windows
// command line, GetCommandLineW in UTF-8, arrives whole) and each path made
// absolute. Arguments are paths: UTF-8 on every system.

#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/text.h"

namespace qp::app {

// The arguments after the program's own path, in order: the path is skipped
// (up to its closing quote when quoted, else up to the first blank); then
// characters at or below the blank separate arguments, a double quote opens
// an argument that runs to the next double quote (stored without its quotes),
// and a plain argument runs to a character at or below the blank or a double
// quote. Multi-byte characters of `codePage` are taken whole, so their trail
// bytes never end an argument; the line the system gives is UTF-8.
std::vector<Path> SplitCommandLine(std::string_view line, unsigned codePage = codepage::kUtf8);

// The arguments as the system handed them: split from the whole line on
// Windows, as they came on POSIX.
std::vector<Path> GivenArguments(const process::CommandLine& line);

// What the command line asks for. Arguments that start with '-' are options,
// wherever they stand, until "--", after which every argument names a file;
// so a file called "--help" is sent as "-- --help", and the file managers'
// entries put "--" before the files they pass. The system's own way to ask
// for help (Windows' "/?") is --help too.
struct Options {
  enum class Request { kRun, kHelp, kVersion, kHistory, kUnknownOption };
  Request request = Request::kRun;
  // --history [N]: the last N entries of the history (N digits, the next
  // argument or after "="), 20 when no number follows.
  std::size_t historyCount = 20;
  bool terminal = false;    // --terminal: the terminal form on a desktop too
  bool withNames = false;   // --with-names: each link after its file's path and a tab
  Path unknownOption;       // the first option not understood
  std::vector<Path> files;  // in order, "--" left out
};
Options ReadOptions(const std::vector<Path>& arguments);

// The exit code after an unknown option, as command-line tools have it.
constexpr int kUsageErrorExitCode = 2;

// What --help, --version (with the service's origins) and an unknown option
// print, in UTF-8: the help names the settings file and the complaint the
// option, paths that may hold characters the Text code page lacks.
std::string HelpText();
std::string VersionText();
std::string UnknownOptionText(const Path& option);

// The arguments of `line`, split when it came whole, with each relative one
// made absolute against the folder the program was started in. false when a
// relative argument can't be (the start folder is unknown): named against
// any other folder it could pick another file, the settings file beside the
// program among them.
bool ResolveArguments(const process::CommandLine& line, std::vector<Path>* arguments);

}  // namespace qp::app
