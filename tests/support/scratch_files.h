#pragma once
// Files in the states the tests above the platform layer need, made without
// those tests touching the operating system's own headers.

#include <cstdint>
#include <functional>
#include <string>

namespace qp::testing {

// A fresh folder under /tmp, removed with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A wall-clock time in the local time zone.
struct LocalClock {
  int year, month, day, hour, minute, second;
};

// Creates or cuts `path` to `size` bytes without writing them: a sparse file,
// so even files of several GiB take no disk.
bool MakeSparseFile(const std::string& path, std::uint64_t size);

// Sets the file's last-access and last-write times.
bool SetFileTimes(const std::string& path, const LocalClock& access, const LocalClock& write);

// Makes a named pipe (FIFO) at `path`; opening it for reading would wait for
// a writer.
bool MakeFifo(const std::string& path);

// Takes every permission away. Root still reads and writes it; run the check
// under WithoutPermissionOverride so that root meets the permissions too.
bool MakeUnreadable(const std::string& path);

// Runs `body` on a thread of its own that file permissions bind even when the
// process runs as root, as CI does: the thread gives up root's power to read,
// write and search past a file's mode. false, with `body` not run, when the
// thread could not give it up.
bool WithoutPermissionOverride(const std::function<void()>& body);

}  // namespace qp::testing
