/*
 * Looks up a well-known folder by kind through platform folders, treating 0 as 3 and giving ""
 * outside 1 to 12 or when absent.
 */
#include "shell/paths.h"

#include "platform/folders.h"

namespace qp::shell {

Path SpecialFolderPath(int kind) {
  if (kind == 0)
    kind = 3;
  if (kind < 1 || kind > 12)
    return {};
  std::optional<Path> folder = folders::SpecialFolder(static_cast<folders::Kind>(kind));
  if (!folder || folder->empty())
    return {};
  if (!paths::EndsWithSeparator(*folder))
    *folder += files::kPathSeparator;
  return *folder;
}

}  // namespace qp::shell
