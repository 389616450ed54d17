#pragma once
// Files and folders as the program sees them, named by UTF-8 paths: the executable's folder, the
// current directory, directory entries, the file to publish read in chunks
// from one open handle, whole-file reads and writes, deletion.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/text.h"

namespace qp::files {

// The separator the system's paths use: '\' on Windows, '/' on POSIX.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// The running executable's full path, links resolved; "" when unknown. On
// Windows with each short (8.3) name spelled out, as a Send To link may
// start it by its short path, and the folder it names is shown to the user.
Path ExecutablePath();
Path CurrentDirectory();
bool ChangeDirectory(const Path& path);

// What a directory search (FindFirstFileW) reports for a path naming one entry.
struct Entry {
  bool isDirectory = false;
  std::uint64_t size = 0;  // 0 for folders
};
std::optional<Entry> FindEntry(const Path& path);

// A local wall-clock time, as FileTimeToSystemTime gives it after
// FileTimeToLocalFileTime.
struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
struct Times {
  LocalTime creation, lastAccess, lastWrite;
};

// The local wall-clock time now, and how far it stands from UTC (minutes,
// east positive), so that a time written down can be read back anywhere.
struct TimeStamp {
  LocalTime time;
  int utcOffsetMinutes = 0;
};
TimeStamp LocalTimeNow();

// Why a file did not open.
enum class OpenError {
  kNone,
  kMissing,     // nothing at that path
  kNotAFile,    // a folder, a device, a pipe or a socket
  kUnreadable,  // no permission, or the system refused it otherwise
};

// A regular file opened once for reading, sharing reading only: its size, its
// times and its content all come from this one handle, so a path replaced
// meanwhile can't describe one file and deliver another. Opening never waits:
// a pipe with no writer or a device is refused, not read.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile() { Close(); }
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Opens `path` (closing what was open) and takes its size and times.
  OpenError Open(const Path& path);
  bool IsOpen() const { return handle_ != kClosed; }
  void Close();

  // As they were when the file was opened.
  std::uint64_t size() const { return size_; }
  const Times& times() const { return times_; }

  // Reads up to `capacity` bytes at the current position: the count read,
  // fewer than asked only at the end of the file, 0 there; -1 on a read error.
  std::int64_t Read(void* buffer, std::size_t capacity);
  // Back to the first byte; false when the position can't be set.
  bool Rewind();
  // Whether the file still has the size, the last-write time and, where the
  // system keeps one, the change time it had when it was opened: false once
  // someone has written to it, even when the last-write time was set back
  // afterwards. (On Windows nobody can while it is open, since it is shared
  // for reading only.)
  bool Unchanged() const;

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;  // a file descriptor, or a HANDLE
  std::uint64_t size_ = 0;
  Times times_;
  std::int64_t lastWriteStamp_ = 0;  // the system's own last-write time
  std::int64_t changeStamp_ = 0;     // its change time; 0 where it has none
  std::uint64_t links_ = 0;          // the names the file had
};

// Reads the whole file; false when it can't be opened or read, or is no
// regular file (a folder, a FIFO, a device: none of them is waited on), with
// `content` then unspecified.
bool ReadWholeFile(const Path& path, Bytes* content);

// Appends the whole file to `content`, reading straight into it (a large file
// is held once, not twice); false as ReadWholeFile, with `content` then as it
// was.
bool AppendWholeFile(const Path& path, Bytes* content);

// Replaces the file's content all at once: a reader sees the old file or the
// new one, never a part. A new file is readable by its owner only when
// `ownerOnly` is set; an existing file keeps its permissions, owner and group.
// A symbolic link is written through: its target gets the content, the link
// stays. POSIX: only a regular file of the user running the program is
// replaced, through links of that user, and not when its owner made it
// read-only; anything else (a device, a folder, another user's file) is left
// as it was and the result is false. On both systems, what an interrupted
// write left beside the file is removed.
bool WriteFileAtomically(const Path& path, const std::string& content, bool ownerOnly);

// Adds `content` at the end of the file in one write on a handle opened for
// appending (O_APPEND, FILE_APPEND_DATA), so that two processes adding at
// once each land whole, one after the other, never over each other. A
// missing file is created readable by its owner only. POSIX: only a regular
// file of the user is written (a link of the user is followed); a FIFO or a
// device is never waited on. false when it can't be opened or the write
// fails or falls short.
bool AppendToFile(const Path& path, const std::string& content);

// The last `maxBytes` bytes of a regular file, all of it when shorter, read
// from the end without touching the rest; `size` gets the file's length.
// false when it can't be opened or read, or is no regular file.
bool ReadFileTail(const Path& path, std::uint64_t maxBytes, Bytes* tail, std::uint64_t* size);

// Deletes the file (DeleteFileW): false when there was nothing to delete or it can't be deleted.
bool RemoveFile(const Path& path);

// Whether this process may create files in `folder` (and so replace one
// there all at once): the folder's permissions as they bind this process,
// a read-only file system included. false when it is no folder.
bool CanCreateFilesIn(const Path& folder);

// Creates `folder` and every missing folder on its way (mkdir -p). New
// folders are private to the user on POSIX (0700); on Windows they take
// their parent's access list. true when the folder is there at the end; ""
// names no folder.
bool MakeFolders(const Path& folder);

// Leaves the file readable and writable by its owner alone, taking every
// permission of others away (a symbolic link's target). Windows keeps its
// files' access lists as they are and reports kAlreadyPrivate.
enum class Privacy {
  kMissing,         // no such file: nothing to narrow
  kAlreadyPrivate,  // others had no permission
  kNarrowed,        // others had some, and lost them
  kFailed,          // others have some, and keep them
  kNotOwnFile,      // no regular file of this user (a device, a folder, another
                    // user's file or link): left as it is
  kReadOnly,        // the owner made it read-only: left as it is
};
Privacy RestrictToOwner(const Path& path);

}  // namespace qp::files
