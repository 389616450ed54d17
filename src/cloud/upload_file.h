#pragma once
// Publishing one local file through the service's browser upload form.

#include <cstdint>
#include <functional>

#include "platform/files.h"
#include "platform/text.h"

namespace qp::cloud {

// Told the bytes of the upload's body sent so far and its length, as the
// body goes out.
using UploadProgress = std::function<void(std::uint64_t sent, std::uint64_t total)>;

// Uploads `file`, open for reading and named by `path`, into the folder
// `folderId` ("-1": the top folder), looks up its share link and puts the
// link on the clipboard. true when the link is on the clipboard (or, where
// the clipboard could not take it, at least was made). false, with nothing
// on the clipboard, when the file can't be read through as it was opened or
// changes while it goes out (the server gets no whole body), the upload
// fails, the answer lacks the file's identifier (or holds anything but
// digits there), or the share lookup gives no share identifier. Content
// that holds a delimiter line of the form's boundary stops the first body
// short, and the file goes again under a longer boundary. The requests
// refresh `sessionCookies`.
bool UploadFile(files::ReadOnlyFile& file, const Text& path, const Text& folderId,
                Text* sessionCookies, const UploadProgress& progress = nullptr);

}  // namespace qp::cloud
