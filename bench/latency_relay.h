#pragma once
// A far-away server on loopback, for the latency benchmark: a TLS endpoint
// that passes the plain bytes on to a local HTTP server (the emulator), behind
// a line that holds every byte for half the round-trip time in each
// direction. It counts the TCP connections it was given and the TLS
// handshakes made on them.
//
// Loopback's connect completes at once, where a real one takes a round trip
// (SYN, SYN-ACK) before the client's first byte can leave: the line holds the
// first bytes of each connection one round trip longer to make up for it.
// Its bandwidth is loopback's; only latency is added.
//
// A peer that closes while bytes are on the line would raise SIGPIPE: the
// program using the relay ignores that signal.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace qp::bench {

struct RelayCounts {
  int connections = 0;  // TCP connections accepted
  int handshakes = 0;   // TLS handshakes completed
  int resumed = 0;      // of which resumed an earlier session
  int tls13 = 0;        // of which TLS 1.3 (one round trip; 1.2 takes two)
};

class LatencyRelay {
 public:
  // Listens on 127.0.0.1 (a free port) and passes what it decrypts to
  // 127.0.0.1:targetPort; certFile and keyFile are PEM files.
  LatencyRelay(int targetPort, std::chrono::milliseconds roundTrip, const std::string& certFile,
               const std::string& keyFile);
  ~LatencyRelay();
  LatencyRelay(const LatencyRelay&) = delete;
  LatencyRelay& operator=(const LatencyRelay&) = delete;

  // The port clients connect to, 0 when it could not start (see error()).
  int port() const;
  const std::string& error() const;

  RelayCounts Counts() const;
  void ResetCounts();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qp::bench
