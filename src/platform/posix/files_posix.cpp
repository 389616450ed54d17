#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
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
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0)
        ::close(fd_);
      fd_ = other.release();
    }
    return *this;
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
// long, or when a link belongs to another user: whoever may change that link
// could point a run with more rights than theirs at any file.
Text LinkTarget(const Text& path) {
  Text current = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      return current;
    if (st.st_uid != ::geteuid())
      return {};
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

// Where a file lies: its folder, opened, and its name in it. Everything done
// to the file goes through the folder's descriptor, so what was checked is
// what is written even when a folder on the way is swapped for a link.
struct Place {
  Fd folder{-1};
  Text name;
};

bool OpenPlace(const Text& file, Place* place) {
  const size_t slash = file.rfind('/');
  const Text folder = slash == Text::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  place->name = slash == Text::npos ? file : file.substr(slash + 1);
  place->folder = Fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return place->folder.ok() && !place->name.empty();
}

// What stands at the place, as it is: a link there is not followed.
enum class Standing { kMissing, kOwnFile, kOther, kUnknown };

Standing Look(const Place& place, Fd* handle, struct stat* st) {
  *handle = Fd(::openat(place.folder.get(), place.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!handle->ok())
    return errno == ENOENT ? Standing::kMissing : Standing::kUnknown;
  if (::fstat(handle->get(), st) != 0)
    return Standing::kUnknown;
  // Root may chmod and write anything; only a regular file of the user who
  // runs the program is the user's settings file.
  return S_ISREG(st->st_mode) && st->st_uid == ::geteuid() ? Standing::kOwnFile : Standing::kOther;
}

// The temporary files a write leaves beside its file while it runs: the
// file's name, ".tmp-" and six letters or digits.
constexpr char kTempMark[] = ".tmp-";
constexpr size_t kTempLetters = 6;

bool IsTempOf(const Text& entry, const Text& name) {
  const size_t prefix = name.size() + sizeof kTempMark - 1;
  if (entry.size() != prefix + kTempLetters || entry.compare(0, name.size(), name) != 0 ||
      entry.compare(name.size(), sizeof kTempMark - 1, kTempMark) != 0)
    return false;
  for (size_t i = prefix; i < entry.size(); ++i) {
    const char c = entry[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
      return false;
  }
  return true;
}

// A write killed before its rename leaves its temporary file behind, with
// the whole new content, password included. A writer holds a lock on its
// file while it lives, so a file whose lock is free is such a leftover; only
// the user's own regular files of that pattern are removed.
void RemoveLeftovers(const Place& place) {
  Fd listing(::openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* dir = listing.ok() ? ::fdopendir(listing.get()) : nullptr;
  if (!dir)
    return;
  listing.release();
  while (const struct dirent* entry = ::readdir(dir)) {
    const Text entryName = entry->d_name;
    if (!IsTempOf(entryName, place.name))
      continue;
    Fd file(::openat(place.folder.get(), entryName.c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (file.ok() && ::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid() && ::flock(file.get(), LOCK_EX | LOCK_NB) == 0) {
      ::unlinkat(place.folder.get(), entryName.c_str(), 0);
    }
  }
  ::closedir(dir);
}

// Creates a fresh temporary file beside the place's file, locked, its name
// in `tempName`.
Fd MakeTemp(const Place& place, Text* tempName) {
  static constexpr char kLetters[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[kTempLetters];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
      return Fd(-1);
    *tempName = place.name + kTempMark;
    for (unsigned char r : random)
      *tempName += kLetters[r % (sizeof kLetters - 1)];
    Fd fd(::openat(place.folder.get(), tempName->c_str(),
                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.ok()) {
      if (errno == EEXIST)
        continue;
      return fd;
    }
    // Another run's sweep may have taken the file between its creation and
    // the lock: then it is gone, and a new one is made.
    struct stat st {};
    if (::flock(fd.get(), LOCK_EX) == 0 && ::fstat(fd.get(), &st) == 0 && st.st_nlink > 0)
      return fd;
  }
  return Fd(-1);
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
  changeStamp_ = Nanoseconds(sx.stx_ctime);
  links_ = sx.stx_nlink;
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
  if (handle_ == kClosed || ::statx(static_cast<int>(handle_), "", AT_EMPTY_PATH,
                                    STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_NLINK, &sx) != 0)
    return false;
  // The last-write time can be set back (touch -d), the change time can't.
  // A name taken away or added moves it too, without touching the content:
  // an editor that saves by replacing the name leaves the file read as it was.
  const bool sameStatus = Nanoseconds(sx.stx_ctime) == changeStamp_ || sx.stx_nlink != links_;
  return sx.stx_size == size_ && Nanoseconds(sx.stx_mtime) == lastWriteStamp_ && sameStatus;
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
  Place place;
  if (target.empty() || !OpenPlace(target, &place))
    return false;
  Fd existing(-1);
  struct stat st {};
  const Standing standing = Look(place, &existing, &st);
  // A device, a folder, a link that appeared meanwhile or another user's
  // file is never replaced, and neither is a file its owner made read-only:
  // the rename would ignore its mode.
  if (standing == Standing::kOther || standing == Standing::kUnknown ||
      (standing == Standing::kOwnFile && (st.st_mode & S_IWUSR) == 0))
    return false;
  RemoveLeftovers(place);
  // A new file's mode is worked out here as open() would have done, since
  // fchmod ignores the umask; an existing file keeps its mode, owner and group.
  const mode_t mode = standing == Standing::kOwnFile ? st.st_mode & 07777
                      : ownerOnly                    ? 0600
                                                     : 0666 & ~CurrentUmask();
  Text temp;
  Fd fd = MakeTemp(place, &temp);
  if (!fd.ok())
    return false;
  bool ok = (standing != Standing::kOwnFile || ::fchown(fd.get(), st.st_uid, st.st_gid) == 0) &&
            ::fchmod(fd.get(), mode) == 0 &&
            posix::WriteAll(fd.get(), content.data(), content.size()) && ::fsync(fd.get()) == 0;
  if (ok &&
      ::renameat(place.folder.get(), temp.c_str(), place.folder.get(), place.name.c_str()) == 0)
    return ::close(fd.release()) == 0;
  ::unlinkat(place.folder.get(), temp.c_str(), 0);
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
  const Text target = LinkTarget(path);
  Place place;
  if (target.empty())
    return Privacy::kNotOwnFile;
  if (!OpenPlace(target, &place))
    return errno == ENOENT ? Privacy::kMissing : Privacy::kFailed;
  Fd handle(-1);
  struct stat st {};
  switch (Look(place, &handle, &st)) {
    case Standing::kMissing:
      return Privacy::kMissing;
    case Standing::kOther:
      return Privacy::kNotOwnFile;
    case Standing::kUnknown:
      return Privacy::kFailed;
    case Standing::kOwnFile:
      break;
  }
  if ((st.st_mode & S_IWUSR) == 0)
    return Privacy::kReadOnly;
  if ((st.st_mode & 077) == 0)
    return Privacy::kAlreadyPrivate;
  // The mode is set on the file that was looked at: a regular file opened
  // for reading has no side effects, and being the same inode it is the one
  // checked, whatever its name meanwhile stands for.
  Fd file(::openat(place.folder.get(), place.name.c_str(),
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened {};
  if (!file.ok() || ::fstat(file.get(), &opened) != 0 || opened.st_dev != st.st_dev ||
      opened.st_ino != st.st_ino)
    return Privacy::kFailed;
  return ::fchmod(file.get(), opened.st_mode & 0700) == 0 ? Privacy::kNarrowed : Privacy::kFailed;
}

TimeStamp LocalTimeNow() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm tm {};
  localtime_r(&now.tv_sec, &tm);
  return {{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec},
          static_cast<int>(tm.tm_gmtoff / 60)};
}

bool AppendToFile(const Text& path, const std::string& content) {
  // O_NONBLOCK: a FIFO put in the file's place is refused, never waited on.
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
               0600));
  struct stat st {};
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
    return false;
  // One write: O_APPEND puts it at the end as one piece, where a second call
  // could land after another process's line. A short write leaves part of
  // it, which is said, not repeated.
  ssize_t n;
  do
    n = ::write(fd.get(), content.data(), content.size());
  while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(content.size()) && ::close(fd.release()) == 0;
}

bool ReadFileTail(const Text& path, std::uint64_t maxBytes, Bytes* tail, std::uint64_t* size) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  *size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t start = *size > maxBytes ? *size - maxBytes : 0;
  try {
    tail->resize(static_cast<std::size_t>(*size - start));
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::size_t filled = 0;
  while (filled < tail->size()) {
    const ssize_t n = ::pread(fd.get(), tail->data() + filled, tail->size() - filled,
                              static_cast<off_t>(start + filled));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    if (n == 0)
      break;  // the file shrank meanwhile
    filled += static_cast<std::size_t>(n);
  }
  tail->resize(filled);
  return true;
}

bool RemoveFile(const Text& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
    return false;
  return ::unlink(path.c_str()) == 0;
}

}  // namespace qp::files
