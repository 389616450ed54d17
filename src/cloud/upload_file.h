#pragma once
// Publishing one local file through the service's browser upload form.

#include <atomic>
#include <cstdint>
#include <functional>

#include "cloud/failure.h"
#include "platform/files.h"
#include "platform/text.h"

namespace qp::cloud {

// Told the bytes of the upload's body sent so far and its length, as the
// body goes out.
using UploadProgress = std::function<void(std::uint64_t sent, std::uint64_t total)>;

// A published file's share link, or why there is none.
struct Published {
  Text link;  // "" on failure
  Failure failure;
  // The share's password when the account puts one on new shares; whoever
  // gets the link needs it too. "" when the share is open to all.
  Text password;
};

// Uploads `file`, open for reading and named by `path`, into the folder
// `folderId` ("-1": the top folder) and looks up its share link. Fails when
// the file can't be read through as it was opened (nothing is sent then),
// changes while it goes out (the server gets no whole body), the upload
// fails or is refused (kUploadRefused with the answer's "info"), the answer
// lacks the file's identifier (or holds anything but digits there), or the
// share lookup gives no share identifier, or the share's password is on and
// the answer holds none usable (kShareLookupFailed: the file is on the
// account). An upload that failed before any of its body went out is
// sent again as the share lookup is (retry.h); one whose body had started
// never is, so the file can't be stored twice. Content that holds a
// delimiter line of the form's boundary stops the first body short, and the
// file goes again under a longer boundary. `cancel`, set from another
// thread, stops it at the next piece. The requests refresh `sessionCookies`.
Published UploadFile(files::ReadOnlyFile& file, const Path& path, const Text& folderId,
                     Text* sessionCookies, const UploadProgress& progress = nullptr,
                     const std::atomic<bool>* cancel = nullptr);

}  // namespace qp::cloud
