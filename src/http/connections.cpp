#include "http/connections.h"

namespace qp::http {

using namespace qp::winhttp;

Connections::~Connections() {
  connects_.clear();
  sessions_.clear();
}

Connections::Result Connections::Connect(const std::u16string& proxy, const std::u16string& host,
                                         std::uint16_t port, HINTERNET* connect) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto key = std::make_tuple(proxy, host, port);
  if (auto kept = connects_.find(key); kept != connects_.end()) {
    *connect = kept->second.get();
    return Result::kOk;
  }
  auto session = sessions_.find(proxy);
  if (session == sessions_.end()) {
    // No user-agent string: it travels in the header block. The system's
    // proxy configuration is never consulted.
    Handle opened(
        api_, api_.WinHttpOpen(nullptr, proxy.empty() ? kAccessTypeNoProxy : kAccessTypeNamedProxy,
                               proxy.empty() ? nullptr : proxy.c_str(), nullptr, 0));
    if (!opened)
      return Result::kNoSession;
    session = sessions_.emplace(proxy, std::move(opened)).first;
  }
  Handle opened(api_, api_.WinHttpConnect(session->second.get(), host.c_str(), port, 0));
  if (!opened)
    return Result::kNoConnection;
  *connect = opened.get();
  connects_.emplace(key, std::move(opened));
  return Result::kOk;
}

Connections& RunConnections() {
  // Kept until the process ends, as the run's connections are.
  static Connections* connections = new Connections(SystemApi());
  return *connections;
}

}  // namespace qp::http
