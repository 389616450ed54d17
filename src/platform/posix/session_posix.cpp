/*
 * Reports a desktop when DISPLAY or WAYLAND_DISPLAY is set and non-empty; once LeaveDesktopAlone
 * sets the shared flag, both checks answer false.
 */
#include "platform/posix/session_posix.h"

#include <stdlib.h>

namespace qp::session {
namespace {

bool desktop_left_alone = false;

bool Named(const char* variable) {
  const char* value = ::getenv(variable);
  return !desktop_left_alone && value && *value;
}

}  // namespace

bool HasX11Display() {
  return Named("DISPLAY");
}

bool HasWaylandDisplay() {
  return Named("WAYLAND_DISPLAY");
}

void LeaveDesktopAlone() {
  desktop_left_alone = true;
}

}  // namespace qp::session
