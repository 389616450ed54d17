// Publishing a file with Quillpost next to posting the same upload form with
// curl, against the service emulator on loopback ports of the system's
// choosing, with the emulator's own ceiling beside them: wall time and peak
// memory of each, per file size, over several runs.
//
//   publish_bench [--runs N] [SIZE_MB ...]     (default: 3 runs of 1 100 1024)
//
// Quillpost runs in the terminal form, timed from its start to its end: the
// session probe, the upload and the share lookup. curl sends the upload
// alone, streaming the file from disk. The ceiling is a raw socket sender
// that writes the same request as fast as the kernel takes it and waits for
// the answer: no client can be faster than the emulator takes the upload in.
//
// Needs a build with the test hooks (scripts/bench), which takes the
// emulator's origins from the environment.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "run.h"

extern char** environ;

namespace {

const char kBoundary[] = "---------------------------81971010215309";
const char kCookie[] = "phpdisk_info=bench";

// The file is on disk before the first run: writing back a gigabyte of
// dirty pages while a client reads would slow whichever client it met.
bool WriteRandomFile(const std::string& path, long long bytes) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  std::mt19937_64 random(42);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  bool ok = true;
  for (long long left = bytes; ok && left > 0;) {
    for (auto& word : block)
      word = random();
    const auto n = static_cast<std::size_t>(
        std::min<long long>(left, static_cast<long long>(block.size() * 8)));
    ok = ::write(fd, block.data(), n) == static_cast<ssize_t>(n);
    left -= static_cast<long long>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// Reads the file through, so that each client finds it in the page cache:
// a system that reclaims memory it sees idle (as this VM's does) may have
// dropped some of it since the last run, and reading from disk is no
// client's doing.
void Warm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> chunk(1 << 20);
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
  }
}

std::string ReadAll(const std::string& path) {
  std::stringstream s;
  s << std::ifstream(path, std::ios::binary).rdbuf();
  return s.str();
}

// "http://127.0.0.1:PORT" -> PORT.
int PortOf(const std::string& origin) {
  return std::atoi(origin.c_str() + origin.rfind(':') + 1);
}

// The ceiling: one upload request written straight to a socket, then the
// answer read to its end. 0 when the emulator
// took it (its answer says so).
int SendRaw(const std::string& origin, const std::string& file) {
  const int in = ::open(file.c_str(), O_RDONLY);
  struct stat st {};
  if (in < 0 || ::fstat(in, &st) != 0)
    return 1;
  const std::string d = std::string("--") + kBoundary;
  auto field = [&](const char* name, const std::string& value) {
    return d + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  };
  const std::string head =
      field("task", "1") + field("folder_id", "-1") + field("id", "WU_FILE_0") +
      field("name", "sample.bin") + field("type", "application/octet-stream") +
      field("lastModifiedDate", "2020-02-02 09:05:03") +
      field("size", std::to_string((st.st_size + 1023) / 1024)) + d +
      "\r\nContent-Disposition: form-data; name=\"upload_file\"; filename=\"sample.bin\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n";
  const std::string tail = "\r\n" + d + "--";
  const std::string request =
      "POST /fileup.php HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + std::string(kCookie) +
      "\r\nContent-Type: multipart/form-data; boundary=" + kBoundary +
      "\r\nContent-Length: " + std::to_string(head.size() + st.st_size + tail.size()) +
      "\r\nConnection: close\r\n\r\n" + head;

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(PortOf(origin)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return 1;
  auto sendAll = [fd](std::string_view bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0)
        return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  };
  if (!sendAll(request))
    return 1;
  // Plain writes of 64 KiB: the emulator takes them in faster than it takes
  // what sendfile hands the socket.
  std::vector<char> chunk(64 << 10);
  for (ssize_t n; (n = ::read(in, chunk.data(), chunk.size())) != 0;) {
    if (n < 0 || !sendAll(std::string_view(chunk.data(), static_cast<std::size_t>(n))))
      return 1;
  }
  if (!sendAll(tail))
    return 1;
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  ::close(in);
  return answer.find("\"zt\":1") != std::string::npos ? 0 : 1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Runs {
  std::vector<double> seconds, cpuSeconds;
  std::vector<long> peakKiB;
  void Add(const qp::testing::RunResult& r) {
    seconds.push_back(r.elapsed.count() / 1000.0);
    cpuSeconds.push_back(r.cpu.count() / 1000.0);
    peakKiB.push_back(r.maxRssKiB);
  }
  double Median() const { return ::Median(seconds); }
  double MedianCpu() const { return ::Median(cpuSeconds); }
  // "1.234 (1.200-1.300)": the median and the spread.
  std::string Time() const {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f (%.3f-%.3f)", Median(),
                  *std::min_element(seconds.begin(), seconds.end()),
                  *std::max_element(seconds.begin(), seconds.end()));
    return text;
  }
  long PeakMiB() const { return (*std::max_element(peakKiB.begin(), peakKiB.end()) + 1023) / 1024; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--send")
    return SendRaw(argv[2], argv[3]);
#ifndef QUILLPOST_TEST_HOOKS
  std::fprintf(stderr, "publish_bench: this build talks to the real service; use scripts/bench\n");
  return 1;
#endif
  int runs = 3;
  std::vector<long long> sizesMb;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--runs" && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else
      sizesMb.push_back(std::atoll(argv[i]));
  }
  if (sizesMb.empty())
    sizesMb = {1, 100, 1024};

  char pattern[] = "/tmp/qp-bench-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  // The emulator's store in memory where the system offers it, so that
  // writing what it receives to a disk's file system does not set its pace.
  char storePattern[] = "/dev/shm/qp-bench-store-XXXXXX";
  const char* inMemory = ::mkdtemp(storePattern);
  const std::string store = inMemory ? inMemory : dir + "/store";
  if (!inMemory)
    ::mkdir(store.c_str(), 0700);
  const std::string exe = dir + "/quillpost";
  std::system(("cp '" QUILLPOST_EXE "' '" + exe + "'").c_str());
  std::ofstream(dir + "/设置.ini") << "[lanzouyun]\ncookies=" << kCookie << "\n";

  // The emulator runs as its own process, on ports the system picks: Linux
  // counts a spawned child's peak memory from the spawning process's at the
  // time of the spawn, so this process stays small while the emulator works.
  const std::string ready = dir + "/ready";
  const char* emulatorArgv[] = {QUILLPOST_EMULATOR_EXE, "--session",    kCookie,       "--store",
                                store.c_str(),          "--ready-file", ready.c_str(), nullptr};
  pid_t emulator = 0;
  if (posix_spawn(&emulator, emulatorArgv[0], nullptr, nullptr,
                  const_cast<char* const*>(emulatorArgv), environ) != 0) {
    std::fprintf(stderr, "publish_bench: cannot start the emulator\n");
    return 1;
  }
  for (int i = 0; i < 100 && ::access(ready.c_str(), F_OK) != 0; ++i)
    ::usleep(100000);
  std::string origins[3];  // account, upload, share
  {
    std::istringstream lines(ReadAll(ready));
    std::string name;
    for (auto& origin : origins)
      lines >> name >> origin;
  }
  const std::string hooks =
      "QUILLPOST_TEST_ORIGINS=" + origins[0] + " " + origins[1] + " " + origins[2];
  char self[4096];
  const ssize_t selfLength = ::readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string bench(self, selfLength > 0 ? static_cast<std::size_t>(selfLength) : 0);

  std::printf(
      "%d runs each: median (min-max) wall seconds; median processor seconds (user and system);"
      " largest peak RSS\n",
      runs);
  std::printf("%7s | %25s %25s %25s | %6s %6s | %6s %6s | %8s %8s %8s\n", "size", "quillpost",
              "curl -F", "emulator ceiling", "q/curl", "q/ceil", "q cpu", "c cpu", "q MiB",
              "curl MiB", "ceil MiB");
  int failures = 0;
  for (long long mb : sizesMb) {
    const std::string file = dir + "/sample-" + std::to_string(mb) + "MB.bin";
    if (!WriteRandomFile(file, mb << 20)) {
      std::fprintf(stderr, "publish_bench: cannot write %s\n", file.c_str());
      return 1;
    }
    const std::string form =
        "-F task=1 -F folder_id=-1 -F id=WU_FILE_0 -F name=sample.bin "
        "-F type=application/octet-stream -F 'lastModifiedDate=2020-02-02 09:05:03' "
        "-F size=" +
        std::to_string(mb * 1024) + " -F 'upload_file=@" + file + ";type=application/octet-stream'";
    Runs quillpost, curl, ceiling;
    // Interleaved, so a busy moment of the machine spreads over all three.
    for (int run = 0; run < runs; ++run) {
      Warm(file);
      qp::testing::RunResult q =
          qp::testing::Run({{exe, file}, dir, {"DISPLAY", "WAYLAND_DISPLAY", hooks}, 3600});
      Warm(file);
      qp::testing::RunResult c =
          qp::testing::Run({{"/bin/sh", "-c",
                             "exec curl -s -S -o /dev/null -H 'Cookie: " + std::string(kCookie) +
                                 "' " + form + " " + origins[1] + "/fileup.php"},
                            dir,
                            {},
                            3600});
      Warm(file);
      qp::testing::RunResult r =
          qp::testing::Run({{bench, "--send", origins[1], file}, dir, {}, 3600});
      const bool ok =
          q.exitCode == 0 && q.out.rfind("http://", 0) == 0 && c.exitCode == 0 && r.exitCode == 0;
      if (!ok) {
        ++failures;
        std::fprintf(stderr, "publish_bench: %lld MB failed\nquillpost: %s%s\ncurl: %s\n", mb,
                     q.out.c_str(), q.err.c_str(), c.err.c_str());
      }
      quillpost.Add(q);
      curl.Add(c);
      ceiling.Add(r);
      std::system(("rm -f '" + store + "'/*").c_str());
    }
    std::printf("%5lldMB | %25s %25s %25s | %6.2f %6.2f | %6.3f %6.3f | %8ld %8ld %8ld\n", mb,
                quillpost.Time().c_str(), curl.Time().c_str(), ceiling.Time().c_str(),
                quillpost.Median() / curl.Median(), quillpost.Median() / ceiling.Median(),
                quillpost.MedianCpu(), curl.MedianCpu(), quillpost.PeakMiB(), curl.PeakMiB(),
                ceiling.PeakMiB());
    std::fflush(stdout);
    std::remove(file.c_str());
  }
  ::kill(emulator, SIGTERM);
  int status;
  ::waitpid(emulator, &status, 0);
  std::system(("rm -rf '" + dir + "' '" + store + "'").c_str());
  return failures ? 1 : 0;
}
