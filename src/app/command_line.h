#pragma once
// The command line as the program uses it: split into arguments (a Windows
// command line, GetCommandLineA, arrives whole) and each path made absolute.

#include <string_view>
#include <vector>

#include "platform/process.h"
#include "platform/text.h"

namespace qp::app {

// The arguments after the program's own path, in order: the path is skipped
// (up to its closing quote when quoted, else up to the first blank); then
// characters at or below the blank separate arguments, a double quote opens
// an argument that runs to the next double quote (stored without its quotes),
// and a plain argument runs to a character at or below the blank or a double
// quote. Multi-byte characters of the Text code page are taken whole, so their
// trail bytes never end an argument.
std::vector<Text> SplitCommandLine(std::string_view line);

// The arguments of `line`, split when it came whole, with each relative one
// made absolute against the folder the program was started in. false when a
// relative argument can't be (the start folder is unknown): named against
// any other folder it could pick another file, the settings file beside the
// program among them.
bool ResolveArguments(const process::CommandLine& line, std::vector<Text>* arguments);

}  // namespace qp::app
