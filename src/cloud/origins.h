#pragma once
// The three origins of the service, fixed at build time (the build options
// QUILLPOST_ACCOUNT_ORIGIN, QUILLPOST_UPLOAD_ORIGIN, QUILLPOST_SHARE_ORIGIN),
// how long each phase of an exchange with them may wait, how long an
// exchange may take in all, and the proxy on the way.
//
// A build configured with QUILLPOST_TEST_HOOKS (the tests', the demo's and
// the benchmarks', never a release) also takes them from the environment, so
// that its programs can talk to an emulator that listens on ports of the
// system's choosing: QUILLPOST_TEST_ORIGINS holds the three origins separated
// by blanks, QUILLPOST_TEST_TIMEOUT_SECONDS the phase limit,
// QUILLPOST_TEST_DEADLINE_SECONDS every exchange's deadline. The settings file
// never does: it is the user's.

#include <cstdint>

#include "platform/text.h"

namespace qp::cloud {

struct ServiceOrigins {
  Text account;  // the web console
  Text upload;   // the upload endpoint
  Text share;    // public share links
};

const ServiceOrigins& Origins();

// The limit of each phase of an exchange with the service, in seconds; 0
// leaves the HTTP client's default.
int PhaseTimeoutSeconds();

// The proxy every exchange with the service goes through, as the settings
// file's "proxy" key names it: "host:port", or WinHTTP's list of proxies by
// scheme ("http=host:port;https=host:port"); "" for none at all. The
// environment's proxy variables are never consulted. Set on the UI thread at
// start-up, before the first exchange.
void UseProxy(const Text& proxy);
const Text& Proxy();

// How long one exchange may take in all, for a request body of `bodySize`
// bytes: a minute for the console's small requests; for an upload, five
// minutes more than its body needs at 32 KiB/s, a slow line's pace, so only
// a server that has stopped serving is cut off.
int ExchangeDeadlineSeconds(std::uint64_t bodySize);

// Points the client at other origins for one scope: tests run the service
// emulator on free loopback ports. Not for use while requests are in flight.
class ScopedOrigins {
 public:
  explicit ScopedOrigins(ServiceOrigins origins);
  ~ScopedOrigins();
  ScopedOrigins(const ScopedOrigins&) = delete;
  ScopedOrigins& operator=(const ScopedOrigins&) = delete;

 private:
  ServiceOrigins previous_;
};

}  // namespace qp::cloud
