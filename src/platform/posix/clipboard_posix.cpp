#include <unistd.h>

#include <cerrno>

#include "platform/clipboard.h"
#include "platform/posix/child_process.h"
#include "platform/posix/session_posix.h"

namespace qp::clipboard {
namespace {

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool SetText(const Text& text) {
  if (session::HasWaylandDisplay() && posix::RunWithInput({"wl-copy", nullptr}, text))
    return true;
  if (session::HasX11Display() &&
      posix::RunWithInput({"xclip", "-selection", "clipboard", "-i", nullptr}, text))
    return true;
  Text line = text + "\n";
  return WriteAll(STDOUT_FILENO, line.data(), line.size());
}

}  // namespace qp::clipboard
