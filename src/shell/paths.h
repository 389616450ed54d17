#pragma once
// The well-known folders as the Send To integration names them. The path
// helpers themselves have one home, platform/paths.h; they are named here
// too, where the integration and the settings file have always found them.

#include "platform/paths.h"
#include "platform/text.h"

namespace qp::shell {

// The well-known folder of `kind` (0 stands for 3, the desktop; see
// folders::Kind for the rest), always ending in a separator; "" when the
// system has no such folder or `kind` is not one of 0 to 12.
Path SpecialFolderPath(int kind);

using paths::FolderOfPath;
using paths::JoinPath;
using paths::ParentFolderPath;

}  // namespace qp::shell
