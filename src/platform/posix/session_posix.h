#pragma once
// Whether this session offers a desktop, as the GTK window and the clipboard
// both need to know.

namespace qp::session {

// An X11 or a Wayland display named in the environment (DISPLAY,
// WAYLAND_DISPLAY), unless the terminal form was asked for.
bool HasX11Display();
bool HasWaylandDisplay();
inline bool HasDesktop() {
  return HasX11Display() || HasWaylandDisplay();
}

// From now on the process acts as if no desktop were there: the terminal
// form, the link on standard output. Called at start-up, before any other
// thread exists.
void LeaveDesktopAlone();

}  // namespace qp::session
