// quillpost-emulator: the service stand-in as a program, for the demo, the
// benchmark and trying Quillpost by hand. Serves until SIGINT or SIGTERM.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "emulator/emulator.h"

namespace {

// Printed to stdout for --help and to stderr after every usage error, which then exits with status
// 2.
const char kUsage[] =
    "usage: quillpost-emulator [options]\n"
    "  --host ADDR             address to listen on (127.0.0.1)\n"
    "  --tls-cert FILE         serve over TLS with this certificate (PEM; needs --tls-key)\n"
    "  --tls-key FILE          the certificate's private key (PEM)\n"
    "  --origin-host NAME      name the origins by this host name (default: the address)\n"
    "  --account-port N        web console origin port (0: any free port)\n"
    "  --upload-port N         upload endpoint origin port\n"
    "  --share-port N          share-link origin port\n"
    "  --account USER:PASS     an account that can sign in (repeatable)\n"
    "  --session NAME=VALUE    a cookie item accepted as signed in (repeatable)\n"
    "  --share-password PWD    the account puts password PWD on new shares: the share\n"
    "                          data has it on (onof 1, pwd) and a share link serves the\n"
    "                          file only with ?pwd=PWD\n"
    "  --store DIR             keep uploaded files in DIR (default: memory)\n"
    "  --log FILE              append every request to FILE as JSON lines\n"
    "  --ready-file FILE       write the three origins to FILE once listening\n"
    "  --fault NAME            reject-sessions, fail-upload, fail-share, numeric-id,\n"
    "                          pretty, unescaped, gbk, stall=ENDPOINT, drop=ENDPOINT,\n"
    "                          upload-rate=BYTES_PER_SECOND, share-unavailable=N\n"
    "                          (the next N share lookups answer 503), redirect=ENDPOINT\n"
    "                          (307 to --redirect-to) (repeatable; ENDPOINT: probe,\n"
    "                          login-page, login, upload, share-data, download)\n"
    "  --redirect-to ORIGIN    where redirect=ENDPOINT points, e.g. http://127.0.0.1:8080\n"
    "  --stall-seconds N       how long a stalled answer waits (3600)\n"
    "The request record is also served at GET /__requests on every origin.\n";

// Sets the fault that a --fault value names and returns false for unknown names, a rate or count
// that is not positive, or an unknown endpoint, which main then reports as a bad option; a
// repeated stall=, drop= or redirect= value adds the endpoint again.
bool ApplyFault(const std::string& name, qp::emulator::Faults* f) {
  // Pointers to the boolean members, so each plain name maps to the field it turns on.
  static const struct {
    const char* name;
    bool qp::emulator::Faults::*flag;
  } flags[] = {
      {"reject-sessions", &qp::emulator::Faults::rejectSessions},
      {"fail-upload", &qp::emulator::Faults::failUpload},
      {"fail-share", &qp::emulator::Faults::failShare},
      {"numeric-id", &qp::emulator::Faults::numericId},
      {"pretty", &qp::emulator::Faults::pretty},
      {"unescaped", &qp::emulator::Faults::unescaped},
      {"gbk", &qp::emulator::Faults::gbkConsole},
  };
  for (const auto& entry : flags) {
    if (name == entry.name) {
      f->*entry.flag = true;
      return true;
    }
  }
  // rfind at position 0 tests for a prefix; 12 is the length of "upload-rate=", so
  // "upload-rate=4096" gives 4096, while "upload-rate=abc" gives 0 and is rejected.
  if (name.rfind("upload-rate=", 0) == 0) {
    f->uploadBytesPerSecond = std::atoi(name.c_str() + 12);
    return f->uploadBytesPerSecond > 0;
  }
  // 18 is the length of "share-unavailable=": "share-unavailable=2" makes the next two share
  // lookups answer 503.
  if (name.rfind("share-unavailable=", 0) == 0) {
    f->shareUnavailable = std::atoi(name.c_str() + 18);
    return f->shareUnavailable > 0;
  }
  qp::emulator::Endpoint endpoint;
  static const struct {
    const char* prefix;
    std::vector<qp::emulator::Endpoint> qp::emulator::Faults::*list;
  } lists[] = {
      {"stall=", &qp::emulator::Faults::stall},
      {"drop=", &qp::emulator::Faults::drop},
      {"redirect=", &qp::emulator::Faults::redirect},
  };
  // A matching prefix with an unknown endpoint, such as "stall=foo", moves on to the other
  // prefixes and ends in false.
  for (const auto& entry : lists) {
    size_t n = std::strlen(entry.prefix);
    if (name.compare(0, n, entry.prefix) == 0 &&
        qp::emulator::ParseEndpoint(name.substr(n), &endpoint)) {
      (f->*entry.list).push_back(endpoint);
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  qp::emulator::Options options;
  std::string log, readyFile;
  // Every option except --help takes a value, so each pass consumes two arguments.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // A trailing option with no value is an error, even one that would take no value.
    if (i + 1 >= argc) {
      std::fprintf(stderr, "quillpost-emulator: %s needs a value\n%s", arg.c_str(), kUsage);
      return 2;
    }
    std::string value = argv[++i];
    if (arg == "--host") {
      options.host = value;
    } else if (arg == "--tls-cert") {
      options.tlsCert = value;
    } else if (arg == "--tls-key") {
      options.tlsKey = value;
    } else if (arg == "--origin-host") {
      options.originHost = value;
    } else if (arg == "--account-port") {
      // atoi yields 0 for text that is not a number, which here means any free port.
      options.accountPort = std::atoi(value.c_str());
    } else if (arg == "--upload-port") {
      options.uploadPort = std::atoi(value.c_str());
    } else if (arg == "--share-port") {
      options.sharePort = std::atoi(value.c_str());
    } else if (arg == "--account" && value.find(':') != std::string::npos) {
      options.accounts[value.substr(0, value.find(':'))] = value.substr(value.find(':') + 1);
    } else if (arg == "--session") {
      options.sessions.push_back(value);
    } else if (arg == "--share-password" && !value.empty()) {
      options.sharePassword = value;
    } else if (arg == "--store") {
      options.storeDir = value;
    } else if (arg == "--log") {
      log = value;
    } else if (arg == "--ready-file") {
      readyFile = value;
    } else if (arg == "--fault" && ApplyFault(value, &options.faults)) {
    } else if (arg == "--redirect-to") {
      options.faults.redirectTo = value;
    } else if (arg == "--stall-seconds") {
      options.faults.stallSeconds = std::atoi(value.c_str());
    } else {
      std::fprintf(stderr, "quillpost-emulator: bad option %s %s\n%s", arg.c_str(), value.c_str(),
                   kUsage);
      return 2;
    }
  }

  // Block the stop signals before the server threads start, so only the wait
  // below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // With SIGPIPE ignored, writing to a connection the peer closed fails with an error instead of
  // ending the process.
  signal(SIGPIPE, SIG_IGN);

  qp::emulator::Emulator emulator(options);
  // Set before Start, so the log is in place before any request can arrive.
  if (!log.empty())
    emulator.SetRequestLog(log);
  if (!emulator.Start()) {
    std::fprintf(stderr, "quillpost-emulator: %s\n", emulator.error().c_str());
    return 1;
  }
  using qp::emulator::Origin;
  // One "name origin" line per origin, for the terminal and the ready file alike.
  std::string origins = "account " + emulator.origin(Origin::kAccount) + "\nupload " +
                        emulator.origin(Origin::kUpload) + "\nshare " +
                        emulator.origin(Origin::kShare) + "\n";
  std::fputs(origins.c_str(), stderr);
  if (!readyFile.empty()) {
    // The temporary stream is closed at the end of this statement, and rename then puts the whole
    // file in place at once, so a process waiting for the ready file never reads it half written.
    std::ofstream(readyFile + ".tmp") << origins;
    std::rename((readyFile + ".tmp").c_str(), readyFile.c_str());
  }
  int signal = 0;
  // Returns on the first SIGINT or SIGTERM, which stay blocked in every thread and so reach only
  // this wait.
  sigwait(&stopSignals, &signal);
  // The destructor stops the emulator as well; Stop is idempotent, so the second call does
  // nothing.
  emulator.Stop();
  return 0;
}
