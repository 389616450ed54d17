#pragma once
// The transport's sessions and connections, kept for every request that
// goes to the same server, as a browser keeps its connections: a sign-in and
// its uploads then pay one connection (and one TLS handshake) per host, not
// one per request. Nothing of a request lives in them: cookies and
// redirects are never left to the transport, so a connection carries no
// other request's state.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "platform/winhttp.h"

namespace qp::http {

class Connections {
 public:
  explicit Connections(winhttp::Api& api) : api_(api) {}
  ~Connections();  // closes every handle
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  enum class Result { kOk, kNoSession, kNoConnection };

  // The connect handle to `host`:`port` through the proxy list `proxy` ("" for
  // none, see WinHttpOpen), opened on first use and kept. Any thread may ask.
  Result Connect(const std::u16string& proxy, const std::u16string& host, std::uint16_t port,
                 winhttp::HINTERNET* connect);

 private:
  winhttp::Api& api_;
  std::mutex mutex_;
  std::map<std::u16string, winhttp::Handle> sessions_;
  // Declared after the sessions, so that they close first.
  std::map<std::tuple<std::u16string, std::u16string, std::uint16_t>, winhttp::Handle> connects_;
};

// The connections of this run over the system's transport.
Connections& RunConnections();

}  // namespace qp::http
