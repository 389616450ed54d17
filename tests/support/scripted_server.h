#pragma once
// An HTTP/1.1 server on 127.0.0.1 that builds on and runs on every system
// the tests run on (Linux, and Windows under Wine), so that the same table of
// cases meets the POSIX transport and the real WinHTTP. Each request is
// recorded whole, its body included, and answered with what the test's
// function returns; connections are kept alive and counted, so a test can
// tell how many a client opened.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qp::testing {

struct SeenRequest {
  std::string method;
  std::string target;                          // as the request line has it
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  int connection = 0;  // 1 for the first connection accepted, and so on

  std::string Header(const std::string& lowerName) const {
    auto found = headers.find(lowerName);
    return found == headers.end() ? "(absent)" : found->second;
  }
};

struct ScriptedAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, the answer goes out a byte at a time with this pause before
  // each, until it is all out, the client goes or the server stops.
  std::chrono::milliseconds drip{0};
};

class ScriptedServer {
 public:
  using Script = std::function<ScriptedAnswer(const SeenRequest&)>;

  explicit ScriptedServer(Script script);
  ~ScriptedServer();  // stops
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  // Listens on a free port; the port, 0 on failure.
  int Start();
  void Stop();
  int port() const { return port_; }
  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<SeenRequest> Requests();
  int Connections() const { return connections_; }

 private:
  void Accept();
  void Serve(std::intptr_t socket, int connection);
  bool Answer(std::intptr_t socket, const ScriptedAnswer& answer);

  const Script script_;
  std::intptr_t listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<SeenRequest> requests_;
  std::vector<std::intptr_t> sockets_;
  std::vector<std::thread> workers_;
};

}  // namespace qp::testing
