/*
 * Starts a program with posix_spawn. Its standard input is /dev/null, its standard output is a
 * pipe, and its standard error is a pipe or a pseudo-terminal. Both streams are collected until
 * the child closes them or the time limit passes. The same poll loop checks interruptWhen about
 * every 20 ms and sends SIGINT the first time it holds. Afterwards wait4 reaps the child and
 * records its exit code, wall and processor time, and peak memory.
 */
#include "run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

extern char** environ;

namespace qp::testing {
namespace {

// Merges the current environment with the changes, keyed by name. Example: environ holding A=0 and
// B=2, with changes {"A=1", "B"}, gives {"A=1"}. The map also sorts the result by name.
std::vector<std::string> Environment(const std::vector<std::string>& changes) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string item = *e;
    vars[item.substr(0, item.find('='))] = item;
  }
  for (const std::string& change : changes) {
    size_t eq = change.find('=');
    if (eq == std::string::npos)
      vars.erase(change);
    else
      vars[change.substr(0, eq)] = change;
  }
  std::vector<std::string> out;
  for (auto& [name, item] : vars)
    out.push_back(item);
  return out;
}

}  // namespace

// A pseudo-terminal: the side the runner reads in fds[0], the child's side
// in fds[1], as a pipe would have them.
bool OpenTerminal(int fds[2]) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // grantpt and unlockpt must both succeed before the child side named by ptsname can be opened.
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    if (master >= 0)
      ::close(master);
    return false;
  }
  const int child = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (child < 0) {
    ::close(master);
    return false;
  }
  fds[0] = master;
  fds[1] = child;
  return true;
}

RunResult Run(const RunOptions& options) {
  RunResult result;
  int out[2], err[2];
  // If either pair can't be made, the result comes back with started false.
  if (::pipe2(out, O_CLOEXEC) != 0 ||
      !(options.stderrTerminal ? OpenTerminal(err) : ::pipe2(err, O_CLOEXEC) == 0))
    return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!options.directory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
  std::vector<std::string> command = options.argv;
  if (options.boundByPermissions && ::geteuid() == 0) {
    // Dropped from the bounding set, the capabilities stay gone across exec,
    // where root's would otherwise come back.
    command.insert(command.begin(),
                   {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"});
  }
  std::vector<char*> argv;
  for (const auto& a : command)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envItems = Environment(options.env);
  std::vector<char*> envp;
  for (auto& e : envItems)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  // argv[0] is taken as a path as given; posix_spawn does not search PATH.
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  // The parent then closes its write ends, so each read end reaches end of file once the child's
  // copies are gone.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  auto since = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
  };
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return result;
  }
  result.started = true;

  // Read both pipes until the child closes them (its background helpers, such
  // as a clipboard server, get /dev/null and do not hold them).
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  // Counts the streams still open. A stream's fd becomes -1 once read returns 0 or less.
  int open = 2;
  auto deadline = start + std::chrono::seconds(options.timeoutSeconds);
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Past the deadline the child is killed and reading stops; wait4 below still reaps it.
    if (left.count() <= 0) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // Watching ends once an interrupt time is recorded, so SIGINT is sent at most once.
    const bool watching = options.interruptWhen && result.interrupted.count() < 0;
    if (watching && options.interruptWhen()) {
      ::kill(pid, SIGINT);
      result.interrupted = since();
    }
    // While watching, poll wakes at least every 20 ms so the predicate gets checked. Otherwise it
    // waits up to all the time left.
    const long long wait = watching ? std::min<long long>(left.count(), 20) : left.count();
    // EINTR just repeats the loop; any other poll error stops reading.
    if (::poll(fds, 2, static_cast<int>(wait)) < 0 && errno != EINTR)
      break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      char buffer[65536];
      // A terminal whose other side has all gone reads as an error (EIO),
      // where a pipe reads as its end.
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      std::string& sink = i == 0 ? result.out : result.err;
      sink.append(buffer, static_cast<size_t>(n));
      // Stamped on the first read after which standard output holds a newline, so it measures the
      // first complete line rather than the first byte.
      if (i == 0 && result.firstLine.count() < 0 && sink.find('\n') != std::string::npos)
        result.firstLine = since();
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0)
      ::close(f.fd);
  int status = 0;
  rusage usage{};
  // Blocks until the child has ended, retrying on EINTR, and collects its resource usage in the
  // same call.
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.elapsed = since();
  result.maxRssKiB = usage.ru_maxrss;
  // Example: 1 s and 250000 µs give 1250 ms.
  auto ms = [](const timeval& t) {
    return std::chrono::milliseconds(t.tv_sec * 1000 + t.tv_usec / 1000);
  };
  result.cpu = ms(usage.ru_utime) + ms(usage.ru_stime);
  // Stays -1 when a signal ended the child, including the SIGKILL after a timeout.
  if (WIFEXITED(status))
    result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace qp::testing
