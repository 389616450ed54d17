/*
 * Copies text to the desktop clipboard: wl-copy when a Wayland display is present, otherwise xclip
 * when an X11 display is present.
 */
#include "platform/clipboard.h"
#include "platform/posix/child_process.h"
#include "platform/posix/session_posix.h"

namespace qp::clipboard {

bool SetText(const Text& text) {
  // A failed wl-copy run still leaves xclip to try, so a session with both displays gets a second
  // chance.
  if (session::HasWaylandDisplay() && posix::RunWithInput({"wl-copy", nullptr}, text))
    return true;
  return session::HasX11Display() &&
         posix::RunWithInput({"xclip", "-selection", "clipboard", "-i", nullptr}, text);
}

}  // namespace qp::clipboard
