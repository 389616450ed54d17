#pragma once
// Writing a whole buffer to a descriptor: write() may take less than it was
// given (a pipe, a signal), and a file that takes nothing more is full.

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace qp::posix {

inline bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace qp::posix
