#pragma once
// Writing a whole buffer to a file or pipe handle: WriteFile takes at most a
// DWORD's worth and may take less than it was given.

#include <windows.h>

#include <cstddef>

namespace qp::win32 {

inline bool WriteAll(HANDLE file, const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(file, data, chunk, &written, nullptr) || written == 0)
      return false;
    data += written;
    size -= written;
  }
  return true;
}

}  // namespace qp::win32
