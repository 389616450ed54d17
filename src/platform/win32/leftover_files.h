#pragma once
// Files a process of the program writes for a moment and removes again: the
// copy a settings write makes beside the file, the scratch copy the profile
// functions work on. A process ended in the middle (Task Manager, a
// shutdown) leaves its file behind, and such a file holds the password. The
// files carry their writer's process id in their names, so a later run can
// tell them from the ones a live writer is still using.

#include <string>
#include <string_view>

#include "platform/text.h"

namespace qp::win32 {

// A fresh name for one such file: `prefix`, this process's id, '-', a count
// that differs for each call in the process, `suffix`.
Path LeftoverName(std::string_view prefix, std::string_view suffix);

// Removes from `folder` each file named `prefix` + id + '-' + count +
// `suffix` (both numbers decimal digits alone) whose process is gone and
// which nobody holds open. Folders, links and every other name stay. Best
// effort: what can't be removed stays for a later run.
void RemoveLeftovers(const Path& folder, std::string_view prefix, std::string_view suffix);

}  // namespace qp::win32
