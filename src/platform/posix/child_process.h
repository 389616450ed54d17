#pragma once
// Running a helper program of the desktop (the clipboard tools, the desktop
// database) and waiting for it.

#include <vector>

#include "platform/text.h"

namespace qp::posix {

// Runs `argv` (argv[0] looked up in PATH; the list ends with nullptr) with
// `input` on its standard input and its output discarded. true when it ran
// and exited with 0.
bool RunWithInput(const std::vector<const char*>& argv, const Text& input);

}  // namespace qp::posix
