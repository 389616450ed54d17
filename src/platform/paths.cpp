// Portable: the path helpers need nothing of the system but its separator.

#include "platform/paths.h"

#include "platform/process.h"

namespace qp::paths {

bool EndsWithSeparator(const Path& path, char separator) {
  return !path.empty() && path.back() == separator;
}

Path FolderOfPath(const Path& path, char separator) {
  const std::size_t last = path.rfind(separator);
  return last == Path::npos ? Path() : path.substr(0, last + 1);
}

Path ParentFolderPath(const Path& path, char separator) {
  if (EndsWithSeparator(path, separator))
    return FolderOfPath(path.substr(0, path.size() - 1), separator);
  return FolderOfPath(path, separator);
}

Path JoinPath(const Path& folder, const Path& name, char separator) {
  if (folder.empty() || EndsWithSeparator(folder, separator))
    return folder + name;
  return folder + separator + name;
}

Path ContainingFolder(const Path& path) {
  Path folder = FolderOfPath(path);
  // The root keeps its separator on POSIX: "/" alone names it.
  if (folder.size() > 1 || (files::kPathSeparator == '\\' && !folder.empty()))
    folder.pop_back();
  return folder;
}

bool NeedsNoFolder(const Path& path) {
#ifdef _WIN32
  return !path.empty() &&
         (path[0] == '\\' || path[0] == '/' || (path.size() >= 2 && path[1] == ':'));
#else
  return !path.empty() && path[0] == '/';
#endif
}

}  // namespace qp::paths

namespace qp::process {

std::optional<Path> MakeAbsolute(const Path& path, const Path& folder) {
  if (path.empty() || paths::NeedsNoFolder(path))
    return path;
  if (folder.empty())
    return std::nullopt;
  // Windows takes '/' as a separator too, so a folder ending in one needs
  // no other.
  if (files::kPathSeparator == '\\' && paths::EndsWithSeparator(folder, '/'))
    return folder + path;
  return paths::JoinPath(folder, path);
}

}  // namespace qp::process
