// Downloads and uploads 100 MB through HttpRequest on loopback, side by side
// with the curl command line against the same server; the upload streams the
// file from disk, as the program's does. Each client runs as a
// child process so its wall time and peak memory (ru_maxrss) are its own.
//
//   http_bench [megabytes]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "http/http_request.h"
#include "loopback_server.h"
#include "platform/files.h"

namespace {

// Shifts whole megabytes left by 20 bits, so 100 becomes 104857600 bytes.
std::size_t Payload(int megabytes) {
  return static_cast<std::size_t>(megabytes) << 20;
}

// A file as a request body, read in chunks of 1 MiB.
struct FileSource : qp::http::BodySource {
  qp::files::ReadOnlyFile file;
  // One 1 MiB buffer is reused by every Next call, so each piece it hands out stays valid only
  // until the next call.
  std::vector<std::uint8_t> chunk = std::vector<std::uint8_t>(1 << 20);
  std::uint64_t Size() const override { return file.size(); }
  bool Next(std::span<const std::uint8_t>* piece) override {
    // A negative read result becomes an empty piece and false; a zero-byte read gives an empty
    // piece and true.
    const std::int64_t n = file.Read(chunk.data(), chunk.size());
    *piece = {chunk.data(), static_cast<std::size_t>(std::max<std::int64_t>(n, 0))};
    return n >= 0;
  }
};

// The transport alone, draining the body and keeping none of it: what the
// WinHTTP stand-in costs before HttpRequest holds and decodes the body.
int RunTransportClient(const std::string& url, std::size_t size) {
  using namespace qp::winhttp;
  Api& api = SystemApi();
  // Each byte of the URL becomes one UTF-16 code unit.
  const std::u16string wide(url.begin(), url.end());
  UrlComponents parts;
  // Asking for both parts makes the crack call fill in host and path as pointer-and-length pairs,
  // which the next lines copy into owned strings.
  parts.hostNameLength = parts.urlPathLength = kWantPart;
  if (!api.WinHttpCrackUrl(wide.c_str(), 0, 0, &parts))
    return 1;
  const std::u16string host(parts.hostName, parts.hostNameLength);
  const std::u16string object(parts.urlPath, parts.urlPathLength);
  Handle session(api, api.WinHttpOpen(nullptr, kAccessTypeNoProxy, nullptr, nullptr, 0));
  // Session, connection and request are opened in that order, each from the previous handle.
  Handle connect(api, api.WinHttpConnect(session.get(), host.c_str(), parts.port, 0));
  Handle request(api, api.WinHttpOpenRequest(connect.get(), u"GET", object.c_str(), nullptr,
                                             nullptr, nullptr, 0));
  if (!api.WinHttpSendRequest(request.get(), nullptr, 0, nullptr, 0, 0, 0) ||
      !api.WinHttpReceiveResponse(request.get(), nullptr))
    return 1;
  std::vector<char> buffer;
  std::size_t total = 0;
  std::uint32_t available = 0;
  // Each round asks how much is ready and reads that much; the loop ends when the query fails or
  // reports zero bytes.
  while (api.WinHttpQueryDataAvailable(request.get(), &available) && available > 0) {
    // The buffer only grows, to the largest amount reported so far, so memory follows the biggest
    // single read rather than the body size.
    buffer.resize(std::max<std::size_t>(buffer.size(), available));
    std::uint32_t read = 0;
    if (!api.WinHttpReadData(request.get(), buffer.data(), available, &read))
      return 1;
    total += read;
  }
  // Exits 0 only when the drained count equals the expected payload, e.g. 104857600 for 100 MB.
  return total == size ? 0 : 1;
}

// The child: one request through HttpRequest, as the program makes it.
int RunClient(const std::string& mode, const std::string& url, const std::string& file,
              std::size_t size) {
  qp::Text status;
  if (mode == "transport")
    return RunTransportClient(url, size);
  if (mode == "download") {
    // The whole body is returned as text, so this child's peak RSS includes the full payload.
    const qp::Text body = qp::http::HttpRequest({.url = url, .statusText = &status});
    std::printf("%zu bytes, %s\n", body.size(), status.c_str());
    return body.size() == size ? 0 : 1;
  }
  // The upload streams the file from disk, as the program does.
  FileSource body;
  if (body.file.Open(file) != qp::files::OpenError::kNone)
    return 1;
  // The server replies with the decimal count of bytes it received, so success means the answer
  // equals the size written as a string.
  const qp::Text answer =
      qp::http::HttpRequest({.url = url,
                             .method = 1,
                             .extraHeaders = "Content-Type: application/octet-stream",
                             .statusText = &status,
                             .bodySource = &body});
  std::printf("%s, %s\n", answer.c_str(), status.c_str());
  return answer == std::to_string(size) ? 0 : 1;
}

// One child's wall time from just before fork until wait4 returns, its peak RSS in KiB, and -1 as
// exit code when it did not exit normally.
struct Measure {
  double seconds = 0;
  long peakKiB = 0;
  int exitCode = -1;
};

Measure RunChild(const std::vector<std::string>& argv) {
  std::fflush(stdout);  // or the child would print our buffer again
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The clients' own output is not part of the report.
    std::freopen("/dev/null", "w", stdout);
    // execvp searches PATH, so "curl" resolves; if exec fails the child exits 127 and the run
    // counts as failed.
    execvp(args[0], args.data());
    _exit(127);
  }
  Measure m;
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, so ru_maxrss is that process's own peak.
  wait4(pid, &status, 0, &usage);
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peakKiB = usage.ru_maxrss;
  m.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  // A client invocation has exactly five arguments after the program name: the flag, mode, URL,
  // file (empty for downloads) and byte count.
  if (argc == 6 && std::string(argv[1]) == "--client")
    return RunClient(argv[2], argv[3], argv[4], std::stoul(argv[5]));

  // atoi yields 0 for text that is not a number, which gives a zero-byte payload.
  const int megabytes = argc > 1 ? std::atoi(argv[1]) : 100;
  const std::size_t size = Payload(megabytes);

  qp::testing::LoopbackServer server;
  server.server().Get("/download", [size](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(size, "application/octet-stream",
                             [](size_t offset, size_t length, httplib::DataSink& sink) {
                               // Content is produced on demand in pieces of at most 1 MiB, each
                               // byte 'a' plus its absolute offset modulo 26, so offset 27 gives
                               // 'b' and the server never holds the whole payload.
                               std::string chunk(std::min<size_t>(length, 1 << 20), '\0');
                               for (std::size_t i = 0; i < chunk.size(); ++i)
                                 chunk[i] = static_cast<char>('a' + (offset + i) % 26);
                               sink.write(chunk.data(), chunk.size());
                               return true;
                             });
  });
  server.server().Post("/upload", [](const httplib::Request&, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
    std::size_t received = 0;
    // Counts bytes without keeping them.
    reader([&](const char*, size_t length) {
      received += length;
      return true;
    });
    res.set_content(std::to_string(received), "text/plain");
  });
  // A zero return from Start is treated as failure to start.
  if (server.Start() == 0) {
    std::fprintf(stderr, "cannot start the loopback server\n");
    return 1;
  }

  char uploadFile[] = "/tmp/quillpost-bench-XXXXXX";
  // mkstemp fills in the XXXXXX in place, so uploadFile then names the created file for both
  // clients and for the unlink at the end.
  const int fd = mkstemp(uploadFile);
  {
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
      block[i] = static_cast<char>('a' + i % 26);
    for (int i = 0; i < megabytes; ++i)
      (void)!write(fd, block.data(), block.size());
    close(fd);
  }

  const std::string self = "/proc/self/exe";
  char path[4096];
  // readlink does not add a terminator, so n bounds the string; a failed readlink gives an empty
  // path.
  const ssize_t n = readlink(self.c_str(), path, sizeof path - 1);
  const std::string exe(path, n > 0 ? n : 0);
  const std::string download = server.Origin() + "/download";
  const std::string upload = server.Origin() + "/upload";
  const std::string bytes = std::to_string(size);

  struct Row {
    const char* what;
    // The empty fifth argument fills the file slot for downloads; curl's bare "Expect:" header
    // drops the Expect header so curl sends the body without waiting for 100 Continue.
    std::vector<std::string> quillpost, curl;
  } rows[] = {
      {"download",
       {exe, "--client", "download", download, "", bytes},
       {"curl", "-sS", "-o", "/dev/null", download}},
      {"download, transport only",
       {exe, "--client", "transport", download, "", bytes},
       {"curl", "-sS", "-o", "/dev/null", download}},
      {"upload",
       {exe, "--client", "upload", upload, uploadFile, bytes},
       {"curl", "-sS", "-o", "/dev/null", "-X", "POST", "-H", "Expect:", "-T", uploadFile, upload}},
  };
  std::printf("%d MB on loopback; each client a child process (wall time, peak RSS)\n", megabytes);
  std::printf("%-25s %12s %12s %12s %12s %8s\n", "", "HttpRequest", "peak MiB", "curl", "peak MiB",
              "ratio");
  int failures = 0;
  for (const Row& row : rows) {
    // One warm-up each, then the better of three.
    Measure best[2];
    for (int side = 0; side < 2; ++side) {
      // Side 0 is the HttpRequest client, side 1 curl.
      const auto& argv = side == 0 ? row.quillpost : row.curl;
      // The warm-up run is discarded and not counted as a failure.
      RunChild(argv);
      for (int i = 0; i < 3; ++i) {
        Measure m = RunChild(argv);
        failures += m.exitCode != 0;
        // The fastest run wins, so the peak memory printed is that run's, not the largest seen.
        if (i == 0 || m.seconds < best[side].seconds)
          best[side] = m;
      }
    }
    std::printf("%-25s %11.3fs %12.1f %11.3fs %12.1f %7.2fx\n", row.what, best[0].seconds,
                best[0].peakKiB / 1024.0, best[1].seconds, best[1].peakKiB / 1024.0,
                best[0].seconds / best[1].seconds);
  }
  unlink(uploadFile);
  if (failures)
    std::printf("%d client runs failed\n", failures);
  return failures ? 1 : 0;
}
