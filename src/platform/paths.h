#pragma once
// The one home of the path helpers: join, folder of, parent, ends with a
// separator, absolute or not. Paths are UTF-8 (platform/text.h), in which no
// byte of a multi-byte character is ever '\' or '/', so a separator is found
// byte by byte: the trail byte 0x5C of a GBK character (誠 is D5 5C) is no
// concern of a path, whatever the Text code page.

#include "platform/files.h"
#include "platform/text.h"

namespace qp::paths {

// Whether `path`'s last character is `separator`.
bool EndsWithSeparator(const Path& path, char separator = files::kPathSeparator);

// The leading part of `path` up to and including its last separator; "" when
// it has none.
Path FolderOfPath(const Path& path, char separator = files::kPathSeparator);

// The parent of a folder path, ending in a separator: one trailing separator
// is dropped, then the path is cut after its last separator. "" when none is
// left.
Path ParentFolderPath(const Path& path, char separator = files::kPathSeparator);

// `name` in `folder`, with one separator between them ("/" and "a" give
// "/a"); `name` alone when `folder` is "".
Path JoinPath(const Path& folder, const Path& name, char separator = files::kPathSeparator);

// The folder that holds `path`, without its trailing separator, except at
// the root ("/" on POSIX; "C:" on Windows, which a caller that changes into it
// must end with '\'). "" when `path` names no folder.
Path ContainingFolder(const Path& path);

// Whether `path` names its file without a current folder: from the root on
// POSIX; on Windows from a drive's or a server's root, or after a drive
// letter ("C:name" is the drive's own current folder, which no start folder
// could stand for).
bool NeedsNoFolder(const Path& path);

}  // namespace qp::paths
