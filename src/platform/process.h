#pragma once
// The process: its start-up, its command line, its run directory, its one
// worker thread and its end.

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace qp::process {

// What the system hands the program on its command line.
struct CommandLine {
  // Windows: the whole line as GetCommandLineW gives it, in UTF-8, the
  // program's own path included; the program splits it itself. (The ANSI
  // line would hold '?' or a look-alike for a character GBK lacks, and so
  // name another file.)
  std::optional<Path> whole;
  // POSIX: the arguments after the program's path, already split by the
  // caller (a path may hold any byte but NUL, double quotes included).
  std::vector<Path> split;
  // The current directory the program was started in, which relative
  // arguments are named against (the file manager and the shell hand over
  // such names); "" when the system could not tell it (the folder was
  // deleted, or its path is longer than the system allows).
  Path startFolder;
};

// The platform's start-up, run once on the UI thread before anything else:
// initialises OLE on this thread, keeps the command line as given together
// with the current directory it was given in, then computes the run
// directory (the real executable's folder, also when it was started through a
// symbolic link) and makes it the current directory.
void StartUp(int argc, char** argv);

// The command line as StartUp found it.
const CommandLine& GivenCommandLine();

// The folder that holds the running executable, without a trailing
// separator ("/" itself, or on Windows "C:", at the root). "" before StartUp.
const Path& RunDirectory();

// Sets what RunDirectory reports, for tests that stand in for StartUp.
void SetRunDirectory(const Path& folder);

// `path` made absolute against `folder`: an absolute path comes back as it
// is, a relative one joined to the folder. An empty path stays empty, as it
// names no file in any folder. std::nullopt for a relative path when `folder`
// is "": resolved against any other folder it could name another file.
std::optional<Path> MakeAbsolute(const Path& path, const Path& folder);

// Writes `text` to the standard output or the standard error the program was
// started with: the command line's help and complaints, and notes that
// belong on no window. POSIX writes it as it is. A Windows GUI program has
// no streams of its own: it writes to the handles it was given, or else to
// the console of the program that started it, if there is one, with its line
// breaks as CR LF and, on a console, in the console's own characters. false
// when it could not all be written: on Windows, a program started from a
// shortcut or the Run box has nowhere to write.
bool WriteStandardOutput(const Text& text);
bool WriteStandardError(const Text& text);

// The two for text composed in UTF-8, a path in it: a console shows every
// character of the path, also one the Text code page lacks; a file or a pipe
// gets the bytes the Text forms would write for the same text in the Text
// code page ('?' for such a character), as scripts read them.
bool WriteStandardOutputUtf8(std::string_view utf8);
bool WriteStandardErrorUtf8(std::string_view utf8);

// Whether `argument` is the system's own way to ask a program for its usage:
// "/?" on Windows. None on POSIX, where "/?" names a file.
bool IsSystemHelpSwitch(const Text& argument);

// Whether standard error reaches a person's terminal (a console on Windows)
// rather than a pipe or a file, which keep every line written to them.
bool StandardErrorIsTerminal();

// Starts `body` on a new thread that nobody waits for. false when the thread
// can't be started.
bool StartThread(std::function<void()> body);

// From the call on, an interrupt from the terminal (Ctrl+C: SIGINT on POSIX,
// the console's Ctrl+C and Ctrl+Break events on Windows) no longer ends the
// process at once; Interrupted() tells that one came, so the program can
// stop what it does and say so.
void CatchInterrupt();
bool Interrupted();

// Ends the process at once with `exitCode`, from any thread: output is
// flushed, nothing else runs (the caller has released what it owns), and the
// other thread is not waited for, as ExitProcess does.
[[noreturn]] void Exit(int exitCode);

}  // namespace qp::process
