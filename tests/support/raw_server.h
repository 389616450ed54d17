#pragma once
// A loopback server that misbehaves on purpose, below HTTP: whatever a client
// sends is read and dropped, and every connection is answered with a fixed
// opening followed by one piece repeated, with a pause before each, until the
// client goes or the server stops. A piece of one byte every 100 ms drips;
// large pieces without a pause flood.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qp::testing {

class RawServer {
 public:
  RawServer(std::string opening, std::string piece, std::chrono::milliseconds pause);
  ~RawServer();  // stops
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  // Listens on a free port of 127.0.0.1; the port, 0 on failure.
  int Start();
  void Stop();
  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // How many bytes all connections have written so far.
  std::uint64_t BytesWritten() const { return written_; }

 private:
  void Accept();
  void Serve(int fd);

  const std::string opening_, piece_;
  const std::chrono::milliseconds pause_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> written_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> workers_;
};

}  // namespace qp::testing
