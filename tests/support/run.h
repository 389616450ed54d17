#pragma once
// Running a program the way a user would, with a time limit.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qp::testing {

struct RunResult {
  bool started = false;
  bool timedOut = false;  // killed after the limit
  int exitCode = -1;      // -1 when it did not exit normally
  std::string out, err;
  std::chrono::milliseconds elapsed{0};
  // When the first line of standard output arrived, from the start.
  std::chrono::milliseconds firstLine{-1};
  long maxRssKiB = 0;                // peak resident memory of the child
  std::chrono::milliseconds cpu{0};  // the child's processor time, user and system
  // When the interrupt (RunOptions::interruptWhen) went, from the start; -1
  // when none did.
  std::chrono::milliseconds interrupted{-1};
};

struct RunOptions {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::string directory;          // "" keeps the current one
  // Environment changes: "NAME=value" sets, "NAME" removes.
  std::vector<std::string> env;
  int timeoutSeconds = 60;
  // The program meets file permissions even when the tests run as root (as
  // CI does): it starts without root's power to read and write past them.
  bool boundByPermissions = false;
  // Standard error on a terminal (a pseudo-terminal the runner reads), as
  // when a person runs the program; otherwise a pipe. The terminal turns
  // each LF into CR LF.
  bool stderrTerminal = false;
  // Looked at a few times a second while the program runs: once it holds,
  // the program gets the interrupt a terminal's Ctrl+C sends.
  std::function<bool()> interruptWhen = nullptr;
};

RunResult Run(const RunOptions& options);

}  // namespace qp::testing
