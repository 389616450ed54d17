/*
 * Gives the POSIX forms of the scratch-file helpers; most wrap one system call and report whether
 * it succeeded. ScopedEnvironment records each variable's earlier value before changing it and
 * replays the record backwards when destroyed. ScopedUserHome uses it to point HOME at a test
 * folder. WithoutPermissionOverride runs its body on a new thread, which first clears two
 * capabilities from its own effective set.
 */
#include <fcntl.h>
#include <linux/capability.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "scratch_files.h"

namespace qp::testing {
namespace {

timespec ToTimespec(const LocalClock& c) {
  struct tm tm {};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  // -1 lets mktime decide on daylight saving. The nanoseconds are 0, so times are whole seconds.
  tm.tm_isdst = -1;
  return {std::mktime(&tm), 0};
}

}  // namespace

ScratchFolder::ScratchFolder() {
  char pattern[] = "/tmp/qp-test-XXXXXX";
  // mkdtemp replaces the six X's with a unique suffix and creates the folder with mode 0700. On
  // failure path_ stays empty and the destructor does nothing.
  if (::mkdtemp(pattern))
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty())
    return;
  // Locked files inside must not keep the folder from going.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    // A link's mode is its target's, which may lie outside, or nowhere.
    const auto type = entry.symlink_status(ignored).type();
    // chmod follows links, so links are skipped; only real files and folders get their modes
    // reset.
    if (type != std::filesystem::file_type::symlink)
      ::chmod(entry.path().c_str(), type == std::filesystem::file_type::directory ? 0700 : 0600);
  }
  std::filesystem::remove_all(path_, ignored);
}

bool MakeFifo(const std::string& path) {
  return ::mkfifo(path.c_str(), 0600) == 0;
}

bool PutFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // The stream that flush returns reports whether opening, writing and flushing all succeeded; a
  // file that could not be opened gives false.
  return static_cast<bool>(out.flush());
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // A missing or unreadable folder sets error and gives an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    names.push_back(entry.path().filename().string());
  return names;
}

bool MakeSparseFile(const std::string& path, std::uint64_t size) {
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  const bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  return (::close(fd) == 0) && ok;
}

bool SetFileTimes(const std::string& path, const LocalClock& access, const LocalClock& write) {
  const timespec times[2] = {ToTimespec(access), ToTimespec(write)};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool MakeUnreadable(const std::string& path) {
  // Only the mode changes; a process that keeps root's capabilities still reads the file.
  return ::chmod(path.c_str(), 0) == 0;
}

std::optional<unsigned> FileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return std::nullopt;
  // 07777 keeps the setuid, setgid and sticky bits with the permission bits and drops the file
  // type.
  return st.st_mode & 07777;
}

bool SetFileMode(const std::string& path, unsigned mode) {
  return ::chmod(path.c_str(), mode) == 0;
}

bool RefuseNewFiles(const std::string& folder, bool refuse) {
  return SetFileMode(folder, refuse ? 0555 : 0755);
}

bool WithoutPermissionOverride(const std::function<void()>& body) {
  bool dropped = false;
  // The thread is joined at once, so dropped and body, captured by reference, outlive it.
  std::thread([&] {
    // Capabilities belong to each thread; the raw system call changes only
    // the calling one (the C library's wrappers would change every thread).
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
      return;
    // Only the effective set is cleared; the permitted set is left as it was.
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
      data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
    if (::syscall(SYS_capset, &header, data) != 0)
      return;
    // body runs only after both calls have succeeded; otherwise dropped stays false and body is
    // not run.
    dropped = true;
    body();
  }).join();
  return dropped;
}

bool RunningUnderWine() {
  return false;
}

bool MakeFolder(const std::string& path) {
  return ::mkdir(path.c_str(), 0755) == 0;
}

bool MakeSymbolicLink(const std::string& target, const std::string& link) {
  return ::symlink(target.c_str(), link.c_str()) == 0;
}

bool MakeExecutable(const std::string& path) {
  return ::chmod(path.c_str(), 0755) == 0;
}

bool SystemAllowsFileName(const std::string& name) {
  // Only the empty name and names holding '/' are refused.
  return !name.empty() && name.find('/') == std::string::npos;
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

ScopedEnvironment::~ScopedEnvironment() {
  // Latest change first, so a variable changed twice gets its first value.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second)
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    else
      ::unsetenv(it->first.c_str());
  }
}

void ScopedEnvironment::Remember(const std::string& name) {
  const char* value = ::getenv(name.c_str());
  // A variable that was not set is stored as nullopt, so the destructor unsets it rather than
  // setting it empty.
  saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
}

void ScopedEnvironment::Set(const std::string& name, const std::string& value) {
  Remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::Unset(const std::string& name) {
  Remember(name);
  ::unsetenv(name.c_str());
}

ScopedUserHome::ScopedUserHome(const std::string& home) : home_(home) {
  // With XDG_DATA_HOME cleared, data paths fall back under HOME, which matches EntryFolder's
  // home/.local/share/.
  environment_.Set("HOME", home);
  environment_.Unset("XDG_DATA_HOME");
  environment_.Unset("XDG_CONFIG_HOME");
}

// The environment_ member puts HOME and both XDG variables back.
ScopedUserHome::~ScopedUserHome() = default;

std::string ScopedUserHome::EntryFolder() const {
  return home_ + "/.local/share/";
}

}  // namespace qp::testing
