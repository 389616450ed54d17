// What a file open for reading is apart from its system handle, which each
// system's files opens, reads and closes.

#include "platform/files.h"

namespace qp::files {

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : handle_(other.handle_),
      size_(other.size_),
      times_(other.times_),
      lastWriteStamp_(other.lastWriteStamp_),
      changeStamp_(other.changeStamp_),
      links_(other.links_) {
  other.handle_ = kClosed;
}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    size_ = other.size_;
    times_ = other.times_;
    lastWriteStamp_ = other.lastWriteStamp_;
    changeStamp_ = other.changeStamp_;
    links_ = other.links_;
    other.handle_ = kClosed;
  }
  return *this;
}

}  // namespace qp::files
