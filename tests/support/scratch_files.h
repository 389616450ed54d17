#pragma once
// Files, folders and environment in the states the tests above the platform
// layer need, made without those tests touching the operating system's own
// headers. Paths are UTF-8 on every system, as the program's own are.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qp::testing {

// A fresh folder in the system's temporary folder, removed with everything in
// it at the end.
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

// Makes `content` the whole file at `path`, created or replaced; false when
// it can't. (std::ofstream would take a Windows path in the ANSI code page.)
bool PutFile(const std::string& path, const std::string& content);

// The names in `folder`, "." and ".." left out, in the system's order.
std::vector<std::string> FolderNames(const std::string& folder);

// Creates or cuts `path` to `size` bytes without writing them: a sparse file,
// so even files of several GiB take no disk.
bool MakeSparseFile(const std::string& path, std::uint64_t size);

// Sets the file's last-access and last-write times.
bool SetFileTimes(const std::string& path, const LocalClock& access, const LocalClock& write);

// Makes a named pipe (FIFO) at `path`; opening it for reading would wait for
// a writer. POSIX only: Windows has no such file.
bool MakeFifo(const std::string& path);

// Makes the file unreadable. POSIX: every permission taken away; root still
// reads and writes it, so run the check under WithoutPermissionOverride.
// Windows: the file is held open without sharing until the test program
// ends, as another program that locked it would.
bool MakeUnreadable(const std::string& path);

// Runs `body` where file permissions bind the process. POSIX: on a thread of
// its own that gives up root's power to read, write and search past a file's
// mode, as CI runs as root; false, with `body` not run, when the thread could
// not give it up. Windows has no such power: `body` runs here.
bool WithoutPermissionOverride(const std::function<void()>& body);

// Makes one folder; its parent must exist.
bool MakeFolder(const std::string& path);

// Makes `link` a symbolic link to `target` (on Windows, where the user may
// make them: an administrator, or developer mode).
bool MakeSymbolicLink(const std::string& target, const std::string& link);

// Lets the file be started as a program (POSIX: the execute bits; on Windows
// its name decides, so nothing changes).
bool MakeExecutable(const std::string& path);

// Whether the system's file names may be `name`: POSIX allows every byte
// but '/' and NUL; Windows refuses control characters and <>:"/\|?*.
bool SystemAllowsFileName(const std::string& name);

// `name` in `folder`, joined with the system's separator.
std::string InFolder(const std::string& folder, const std::string& name);

// Lets nobody create files in the folder any more, as Program Files refuses
// its users, or, with `refuse` false, lets them again. POSIX: mode 0555
// (0755), which binds root only under WithoutPermissionOverride; Windows:
// an access list that denies everyone FILE_ADD_FILE first.
bool RefuseNewFiles(const std::string& folder, bool refuse = true);

// A file's permission bits (0644), links followed. nullopt when it is not
// there, and on Windows, whose rights are access lists, not mode bits.
std::optional<unsigned> FileMode(const std::string& path);
// Sets them; false on Windows.
bool SetFileMode(const std::string& path, unsigned mode);

// True when the program runs under Wine rather than on Windows or POSIX:
// for the few places where Wine's system functions are known to differ from
// Windows' own, which the tests then leave out.
bool RunningUnderWine();

// Environment variables changed for one scope and put back at its end.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void Set(const std::string& name, const std::string& value);
  void Unset(const std::string& name);

 private:
  void Remember(const std::string& name);
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Points the user's folders at `home` for one scope, so the Send To entries
// land there: POSIX sets HOME and clears the XDG base folders; Windows moves
// the Start Menu to home\Start Menu in the user's shell folders and makes
// it and home\Sendto. A `home` that is a file gives a user whose folders
// can't be made.
class ScopedUserHome {
 public:
  explicit ScopedUserHome(const std::string& home);
  ~ScopedUserHome();
  ScopedUserHome(const ScopedUserHome&) = delete;
  ScopedUserHome& operator=(const ScopedUserHome&) = delete;

  // Where the entries go: the Start Menu's parent, with a separator at its
  // end (home/.local/share/ on POSIX, home\ on Windows).
  std::string EntryFolder() const;

 private:
  std::string home_;
  ScopedEnvironment environment_;
  std::optional<std::string> savedStartMenu_;
};

}  // namespace qp::testing
