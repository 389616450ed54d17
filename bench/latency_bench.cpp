// Publishing over a long line: Quillpost against the service emulator behind
// a TLS relay that holds every byte half the round-trip time each way, beside
// the floor that latency sets and beside curl sending the very same requests
// in one invocation, which keeps a connection per host.
//
//   latency_bench --tls DIR [--rtt MS] [--runs N]   (default 50 ms, 3 runs)
//
// DIR holds ca.pem (the CA the bench build trusts), server.pem and
// server.key (for 127.0.0.1); scripts/bench makes them. Two cases: one file
// of 1 MB, and ten files of 100 KB in one run. For each: the median wall
// time (and spread), the TCP connections and TLS handshakes the relay saw,
// and the floor: every request one round trip after the one before it (the
// next depends on the answer), plus the two round trips that open the first
// connection (TCP, then a TLS 1.3 handshake) -- with every connection kept
// for the run, the other hosts' can open meanwhile.
//
// Needs a build with the test hooks (scripts/bench), which takes the
// origins from the environment.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "latency_relay.h"
#include "run.h"

namespace {

using qp::bench::LatencyRelay;
using qp::bench::RelayCounts;
using qp::emulator::Origin;
using qp::emulator::RecordedRequest;

const char kCookie[] = "phpdisk_info=bench";

bool WriteRandomFile(const std::string& path, std::size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::string content(bytes, '\0');
  for (char& c : content)
    c = static_cast<char>(random());
  std::ofstream out(path, std::ios::binary);
  out << content;
  return static_cast<bool>(out.flush());
}

// Single-quoted for /bin/sh.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Service {
  std::unique_ptr<qp::emulator::Emulator> emulator;
  // account, upload, share: the relay in front of each of the emulator's origins.
  std::unique_ptr<LatencyRelay> relays[3];

  std::string Origins() const {
    std::string text;
    for (const auto& relay : relays)
      text += (text.empty() ? "" : " ") + std::string("https://127.0.0.1:") +
              std::to_string(relay->port());
    return text;
  }
  std::string OriginOf(Origin origin) const {
    return "https://127.0.0.1:" + std::to_string(relays[static_cast<int>(origin)]->port());
  }
  void Reset() {
    emulator->ClearRequests();
    for (auto& relay : relays)
      relay->ResetCounts();
  }
  RelayCounts Counts() const {
    RelayCounts total;
    for (const auto& relay : relays) {
      const RelayCounts c = relay->Counts();
      total.connections += c.connections;
      total.handshakes += c.handshakes;
      total.resumed += c.resumed;
      total.tls13 += c.tls13;
    }
    return total;
  }
};

// One invocation of curl sending `requests` again, in order: the same
// methods, targets, cookies, content types and bodies.
std::string CurlCommand(const Service& service, const std::vector<RecordedRequest>& requests,
                        const std::string& caFile, const std::string& dir) {
  std::string command = "exec curl";
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const RecordedRequest& r = requests[i];
    if (i > 0)
      command += " --next";
    command += " --keepalive -s -S -o /dev/null --cacert " + Quoted(caFile) + " -X " + r.method;
    if (!r.Header("Cookie").empty())
      command += " -H " + Quoted("Cookie: " + r.Header("Cookie"));
    // As the program asked, or not, for a 100 Continue before the body.
    const std::string expect = r.Header("Expect");
    command += " -H " + Quoted(expect.empty() ? "Expect:" : "Expect: " + expect);
    if (r.method == "POST") {
      const std::string body = dir + "/body-" + std::to_string(i);
      std::ofstream(body, std::ios::binary) << r.body;
      command += " -H " + Quoted("Content-Type: " + r.Header("Content-Type")) + " --data-binary @" +
                 Quoted(body);
    }
    command += " " + Quoted(service.OriginOf(r.origin) + r.target);
  }
  return command;
}

struct Outcome {
  std::vector<double> seconds;
  RelayCounts counts;
  int continues = 0;  // requests that waited for a 100 Continue
  bool ok = true;
};

int Continues(const std::vector<RecordedRequest>& requests) {
  return static_cast<int>(std::count_if(requests.begin(), requests.end(), [](const auto& r) {
    return r.Header("Expect").find("100") != std::string::npos;
  }));
}

void Print(const char* what, const Outcome& o, double floor) {
  const double median = Median(o.seconds);
  std::printf(
      "  %-10s %7.3f s (%.3f-%.3f)  %5.2f x floor  %2d TCP  %2d TLS (%d resumed, %d TLS 1.3)"
      "  %d x 100-continue\n",
      what, median, *std::min_element(o.seconds.begin(), o.seconds.end()),
      *std::max_element(o.seconds.begin(), o.seconds.end()), median / floor, o.counts.connections,
      o.counts.handshakes, o.counts.resumed, o.counts.tls13, o.continues);
}

}  // namespace

int main(int argc, char** argv) {
#ifndef QUILLPOST_TEST_HOOKS
  std::fprintf(stderr, "latency_bench: this build talks to the real service; use scripts/bench\n");
  return 1;
#endif
  signal(SIGPIPE, SIG_IGN);
  int rttMs = 50, runs = 3;
  std::string tls;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--rtt")
      rttMs = std::max(0, std::atoi(argv[i + 1]));
    else if (arg == "--runs")
      runs = std::max(1, std::atoi(argv[i + 1]));
    else if (arg == "--tls")
      tls = argv[i + 1];
  }
  if (tls.empty()) {
    std::fprintf(stderr, "usage: latency_bench --tls DIR [--rtt MS] [--runs N]\n");
    return 2;
  }
  tls = std::filesystem::absolute(tls).string();  // curl runs in another folder
  const std::string caFile = tls + "/ca.pem";

  char pattern[] = "/tmp/qp-latency-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string exe = dir + "/quillpost";
  std::system(("cp " + Quoted(QUILLPOST_EXE) + " " + Quoted(exe)).c_str());
  std::ofstream(dir + "/设置.ini") << "[lanzouyun]\ncookies=" << kCookie << "\n";

  Service service;
  qp::emulator::Options options;
  options.sessions = {kCookie};
  service.emulator = std::make_unique<qp::emulator::Emulator>(options);
  if (!service.emulator->Start()) {
    std::fprintf(stderr, "latency_bench: %s\n", service.emulator->error().c_str());
    return 1;
  }
  for (Origin origin : {Origin::kAccount, Origin::kUpload, Origin::kShare}) {
    auto& relay = service.relays[static_cast<int>(origin)];
    relay = std::make_unique<LatencyRelay>(service.emulator->port(origin),
                                           std::chrono::milliseconds(rttMs), tls + "/server.pem",
                                           tls + "/server.key");
    if (relay->port() == 0) {
      std::fprintf(stderr, "latency_bench: %s\n", relay->error().c_str());
      return 1;
    }
  }

  struct Case {
    const char* name;
    int files;
    std::size_t bytes;
  };
  const Case cases[] = {{"1 x 1 MB", 1, 1u << 20}, {"10 x 100 KB", 10, 100u << 10}};
  std::printf("round trip %d ms, TLS through the relay; median of %d runs (min-max)\n", rttMs,
              runs);
  int failures = 0;
  for (const Case& c : cases) {
    std::vector<std::string> argvQ = {exe};
    for (int i = 0; i < c.files; ++i) {
      const std::string file = dir + "/sample-" + std::to_string(i) + ".bin";
      WriteRandomFile(file, c.bytes, static_cast<unsigned>(i + 1));
      argvQ.push_back(file);
    }
    Outcome quillpost, curl;
    std::vector<RecordedRequest> requests;
    for (int run = 0; run < runs; ++run) {
      service.Reset();
      qp::testing::RunResult q = qp::testing::Run(
          {argvQ,
           dir,
           {"DISPLAY", "WAYLAND_DISPLAY", "QUILLPOST_TEST_ORIGINS=" + service.Origins()},
           600});
      quillpost.seconds.push_back(q.elapsed.count() / 1000.0);
      quillpost.counts = service.Counts();
      requests = service.emulator->Requests();
      quillpost.continues = Continues(requests);
      const auto links = std::count(q.out.begin(), q.out.end(), '\n');
      if (q.exitCode != 0 || links != c.files) {
        quillpost.ok = false;
        std::fprintf(stderr, "latency_bench: quillpost failed (%d):\n%s%s\n", q.exitCode,
                     q.out.c_str(), q.err.c_str());
      }

      service.Reset();
      qp::testing::RunResult r = qp::testing::Run(
          {{"/bin/sh", "-c", CurlCommand(service, requests, caFile, dir)}, dir, {}, 600});
      curl.seconds.push_back(r.elapsed.count() / 1000.0);
      curl.counts = service.Counts();
      curl.continues = Continues(service.emulator->Requests());
      if (r.exitCode != 0 || service.emulator->Requests().size() != requests.size()) {
        curl.ok = false;
        std::fprintf(stderr, "latency_bench: curl failed (%d, %zu of %zu requests): %s\n",
                     r.exitCode, service.emulator->Requests().size(), requests.size(),
                     r.err.c_str());
      }
    }
    // The first connection: TCP, then TLS 1.3; then each request in turn.
    const int roundTrips = 2 + static_cast<int>(requests.size());
    const double floor = roundTrips * rttMs / 1000.0;
    // "account GET /mydisk.php x1, upload POST /fileup.php x10, ...", in order.
    std::vector<std::pair<std::string, int>> kinds;
    for (const RecordedRequest& r : requests) {
      const std::string kind = r.Summary().substr(0, r.Summary().find('?'));
      auto it =
          std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == kind; });
      if (it == kinds.end())
        kinds.push_back({kind, 1});
      else
        ++it->second;
    }
    std::printf("%s: %zu requests:", c.name, requests.size());
    for (std::size_t i = 0; i < kinds.size(); ++i)
      std::printf("%s %s x%d", i ? "," : "", kinds[i].first.c_str(), kinds[i].second);
    std::printf("\n  floor      %7.3f s (%d round trips)\n", floor, roundTrips);
    Print("quillpost", quillpost, floor);
    Print("curl", curl, floor);
    std::fflush(stdout);
    failures += !quillpost.ok + !curl.ok;
  }
  service.emulator->Stop();
  std::system(("rm -rf " + Quoted(dir)).c_str());
  return failures ? 1 : 0;
}
