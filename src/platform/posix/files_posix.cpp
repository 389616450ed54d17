#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/files.h"
#include "platform/posix/write_all.h"

namespace qp::files {
namespace {

// A file descriptor with one owner.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

LocalTime ToLocal(const struct timespec& ts) {
  struct tm tm {};
  time_t seconds = ts.tv_sec;
  localtime_r(&seconds, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// The process's file-creation mask. umask() can only be read by setting it,
// which would race with other threads creating files, so read what the kernel
// reports instead.
mode_t CurrentUmask() {
  Fd fd(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  char buffer[4096];
  ssize_t n = fd.ok() ? ::read(fd.get(), buffer, sizeof buffer - 1) : -1;
  if (n > 0) {
    buffer[n] = '\0';
    if (const char* line = ::strstr(buffer, "\nUmask:"))
      return static_cast<mode_t>(::strtoul(line + 7, nullptr, 8)) & 0777;
  }
  return 022;
}

// The file `path` stands for, symbolic links followed to the end (a link to
// nothing yet included), so that replacing it replaces the target and keeps
// the link: a user who keeps the file elsewhere and links it here keeps it
// there. `path` itself when it is no link; "" when the links loop or run too
// long.
Text LinkTarget(const Text& path) {
  Text current = path;
  for (int hop = 0; hop < 40; ++hop) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), buffer, sizeof buffer);
    if (n < 0)
      return current;
    if (static_cast<size_t>(n) == sizeof buffer)
      return {};
    Text target(buffer, static_cast<size_t>(n));
    const size_t slash = current.rfind('/');
    if (target[0] != '/' && slash != Text::npos)
      target = current.substr(0, slash + 1) + target;
    current = std::move(target);
  }
  return {};
}

}  // namespace

Text ExecutablePath() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0)
    return {};
  return Text(buffer, static_cast<size_t>(n));
}

Text CurrentDirectory() {
  char buffer[PATH_MAX];
  if (!::getcwd(buffer, sizeof buffer))
    return {};
  return buffer;
}

bool ChangeDirectory(const Text& path) {
  return ::chdir(path.c_str()) == 0;
}

std::optional<Entry> FindEntry(const Text& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0)
    return std::nullopt;
  Entry entry;
  entry.isDirectory = S_ISDIR(st.st_mode);
  entry.size = entry.isDirectory ? 0 : static_cast<std::uint64_t>(st.st_size);
  return entry;
}

namespace {

std::int64_t Nanoseconds(const struct statx_timestamp& t) {
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

OpenError OpenErrorOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return OpenError::kMissing;
    case EISDIR:
    case ENXIO:  // a socket, or a device without its driver
    case ENODEV:
      return OpenError::kNotAFile;
    default:
      return OpenError::kUnreadable;
  }
}

}  // namespace

void ReadOnlyFile::Close() {
  if (handle_ != kClosed)
    ::close(static_cast<int>(handle_));
  handle_ = kClosed;
}

OpenError ReadOnlyFile::Open(const Text& path) {
  Close();
  if (path.empty())
    return OpenError::kMissing;
  // Without O_NONBLOCK, opening a pipe waits for a writer, for ever if none
  // comes; what it is gets known first, and only a regular file is kept.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.ok())
    return OpenErrorOf(errno);
  struct statx sx {};
  if (::statx(fd.get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return OpenError::kUnreadable;
  if (!S_ISREG(sx.stx_mode))
    return OpenError::kNotAFile;
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return OpenError::kUnreadable;

  auto ts = [](const struct statx_timestamp& t) {
    return timespec{static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)};
  };
  // Not every file system keeps a birth time; the last status change is the
  // nearest thing POSIX has.
  times_.creation = ToLocal(ts((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime));
  times_.lastAccess = ToLocal(ts(sx.stx_atime));
  times_.lastWrite = ToLocal(ts(sx.stx_mtime));
  size_ = sx.stx_size;
  lastWriteStamp_ = Nanoseconds(sx.stx_mtime);
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  handle_ = fd.release();
  return OpenError::kNone;
}

std::int64_t ReadOnlyFile::Read(void* buffer, std::size_t capacity) {
  if (handle_ == kClosed)
    return -1;
  auto* out = static_cast<char*>(buffer);
  std::size_t filled = 0;
  // A read may stop short of the end (a signal, a network file system); only
  // 0 says the end has come.
  while (filled < capacity) {
    const ssize_t n = ::read(static_cast<int>(handle_), out + filled, capacity - filled);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return -1;
    if (n == 0)
      break;
    filled += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(filled);
}

bool ReadOnlyFile::Rewind() {
  return handle_ != kClosed && ::lseek(static_cast<int>(handle_), 0, SEEK_SET) == 0;
}

bool ReadOnlyFile::Unchanged() const {
  struct statx sx {};
  return handle_ != kClosed &&
         ::statx(static_cast<int>(handle_), "", AT_EMPTY_PATH, STATX_SIZE | STATX_MTIME, &sx) ==
             0 &&
         sx.stx_size == size_ && Nanoseconds(sx.stx_mtime) == lastWriteStamp_;
}

bool ReadWholeFile(const Text& path, Bytes* content) {
  content->clear();
  return AppendWholeFile(path, content);
}

bool AppendWholeFile(const Text& path, Bytes* content) {
  const size_t before = content->size();
  // Without blocking: opening a FIFO waits for a writer that may never come.
  // Only a regular file has an end to read to.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.ok())
    return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  // One more byte than the size, so a file that has not grown is known to be
  // at its end without a second allocation.
  size_t filled = before;
  try {
    content->resize(before + static_cast<size_t>(st.st_size) + 1);
    for (;;) {
      if (filled == content->size())
        content->resize(content->size() + (1 << 16));
      ssize_t n = ::read(fd.get(), content->data() + filled, content->size() - filled);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0) {
        content->resize(before);
        return false;
      }
      if (n == 0)
        break;
      filled += static_cast<size_t>(n);
    }
  } catch (const std::bad_alloc&) {
    // More than the memory holds: a failure like any other read error.
    content->resize(before);
    return false;
  }
  content->resize(filled);
  return true;
}

bool WriteFileAtomically(const Text& path, const Text& content, bool ownerOnly) {
  const Text target = LinkTarget(path);
  if (target.empty())
    return false;
  // mkstemp's file is owner-only and fchmod ignores the umask, so a new
  // file's mode is worked out here as open() would have done.
  mode_t mode = ownerOnly ? 0600 : 0666 & ~CurrentUmask();
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0)
    mode = existing.st_mode & 07777;
  Text temp = target + ".tmp-XXXXXX";
  Fd fd(::mkstemp(temp.data()));
  if (!fd.ok())
    return false;
  bool ok = ::fchmod(fd.get(), mode) == 0 &&
            posix::WriteAll(fd.get(), content.data(), content.size()) && ::fsync(fd.get()) == 0;
  ok = (::close(fd.release()) == 0) && ok;
  if (ok && ::rename(temp.c_str(), target.c_str()) == 0)
    return true;
  ::unlink(temp.c_str());
  return false;
}

bool CanCreateFilesIn(const Text& folder) {
  // With the effective IDs and this thread's capabilities, as a creating call
  // would meet them (plain access() gives root every folder on a writable
  // file system).
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool MakeFolders(const Text& folder) {
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const Text step = folder.substr(0, end);
    if (!step.empty() && ::mkdir(step.c_str(), 0700) != 0 && errno != EEXIST)
      return false;
    if (end == Text::npos)
      break;
  }
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Privacy RestrictToOwner(const Text& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT ? Privacy::kMissing : Privacy::kFailed;
  if ((st.st_mode & 077) == 0)
    return Privacy::kAlreadyPrivate;
  return ::chmod(path.c_str(), st.st_mode & 0700) == 0 ? Privacy::kNarrowed : Privacy::kFailed;
}

bool RemoveFile(const Text& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
    return false;
  return ::unlink(path.c_str()) == 0;
}

}  // namespace qp::files
