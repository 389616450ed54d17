#pragma once
// The upload job: the body of the program's one worker thread.

#include <cstdint>

#include "platform/text.h"

namespace qp::app {

// count x unit in milliseconds. Unit codes: 0 milliseconds, 1 seconds, 2
// minutes, 3 hours; any other value is the number of milliseconds per count.
// A negative product gives 0; one past the 32-bit wait range is capped.
std::uint32_t WaitMilliseconds(std::int32_t count, std::int64_t unit);

// Blocks the calling thread for count x unit while dispatching its messages
// as they arrive (they never shorten the wait). Returns at once when the wait
// can't be set up or fails. Always true.
bool WaitWhilePumping(std::int32_t count, std::int64_t unit);

// Starts UploadJob on the worker thread; false when it can't be started.
bool StartUploadJob(const Text& username, const Text& password);

// Publishes every file of Arguments, in order, in one session: each file is
// opened first (one that can't be sent is named at the end, with its cause,
// and costs no request; when none can, nothing goes over the network), then
// the session is established (EstablishSession), then the files go one after
// another, the status line naming which of how many, a failure not stopping
// the rest. In the terminal form each link goes to standard output as it is
// made; in the window all links go onto the clipboard, one per line, in the
// order given, and stand selectable in the window; where the clipboard can't
// take them, the window stays until the user closes it. Each published file
// is added to the history. A failure shows "上传文件失败 -1" with each failed
// file's cause; success shows the success text for three seconds (in the
// terminal form not at all), or until the window is closed when the user
// clicked into it meanwhile. Then the program ends. Cancelled (CancelRequested), it stops at its
// next step, puts the links made so far where they belong and returns.
void UploadJob(const Text& username, const Text& password);

// UploadJob once the session stands already: the window's own sign-in made
// it a moment ago, on this worker.
void UploadJobSignedIn();

}  // namespace qp::app
