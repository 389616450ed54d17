/*
 * Serves HTTP/1.1 on the loopback interface with one accepting thread and one worker thread per
 * connection, all watching the stopping_ flag. Start binds a port the system picks and launches
 * Accept. Each accepted socket gets a connection number and a Serve worker, which parses requests
 * in a loop, records them under mutex_ and writes whatever the script returns through Answer. Stop
 * shuts the listener, joins the acceptor, shuts every client socket, joins the workers and only
 * then closes the sockets, while Requests() copies the record under the same mutex.
 */
#include "scripted_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using socklen_t = int;
#else
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdlib>

namespace qp::testing {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void CloseSocket(Socket s) {
  ::closesocket(s);
}
bool NetworkReady() {
  // WSAStartup runs once per process, on the first call; every later call returns its cached
  // outcome.
  static const bool ready = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}
constexpr int kShutBoth = SD_BOTH;
constexpr int kSendFlags = 0;
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
void CloseSocket(Socket s) {
  ::close(s);
}
bool NetworkReady() {
  return true;
}
constexpr int kShutBoth = SHUT_RDWR;
// A client that went away must fail the send, not raise SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

// Sockets are held as std::intptr_t in the class, which is wide enough for a Windows SOCKET, and
// turned back into the native type here.
Socket AsSocket(std::intptr_t s) {
  return static_cast<Socket>(s);
}

// Whether the socket has something to read within a short step. Threads
// wait in such steps, looking at the stop flag between them, as closing or
// shutting a socket down from another thread does not wake a blocked call
// under Wine.
bool Readable(Socket s) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval step{0, 50000};
  // select reports -1 on error, which also counts as readable here, so the accept or recv that
  // follows meets the failure and ends its loop.
  return ::select(static_cast<int>(s) + 1, &readable, nullptr, nullptr, &step) != 0;
}

// Only ASCII letters are lower-cased; every other byte, UTF-8 included, passes through unchanged.
std::string Lower(std::string text) {
  for (char& c : text)
    c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

// Gives the reason phrase for the status line; any status not listed goes out as Status, e.g. 500
// becomes "HTTP/1.1 500 Status".
const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

}  // namespace

ScriptedServer::ScriptedServer(Script script) : script_(std::move(script)) {}

ScriptedServer::~ScriptedServer() {
  Stop();
}

int ScriptedServer::Start() {
  if (!NetworkReady())
    return 0;
  Socket listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener == kNoSocket)
    return 0;
  // listener_ is set before binding, so Stop still closes the socket when bind, listen or
  // getsockname fails.
  listener_ = static_cast<std::intptr_t>(listener);
  // Port zero in the zeroed address lets the system pick a free port; getsockname then reads the
  // chosen one back into the same struct.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 0;
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
  return port_;
}

void ScriptedServer::Stop() {
  // exchange lets only the first call, whether from a test or the destructor, do the teardown.
  if (stopping_.exchange(true))
    return;
  if (listener_ != -1) {
    // Shutting the listener down wakes the accepting thread on every system.
    ::shutdown(AsSocket(listener_), kShutBoth);
    CloseSocket(AsSocket(listener_));
  }
  // The acceptor is joined before sockets_ and workers_ are walked, so neither can grow during the
  // walk.
  if (acceptor_.joinable())
    acceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Shutdown ends each client connection, so its worker's next recv or send fails and its loop
    // ends.
    for (std::intptr_t s : sockets_)
      ::shutdown(AsSocket(s), kShutBoth);
  }
  for (std::thread& worker : workers_)
    worker.join();
  // Sockets are closed only after every worker has been joined, so no worker still uses a handle
  // that has been closed.
  for (std::intptr_t s : sockets_)
    CloseSocket(AsSocket(s));
}

std::vector<SeenRequest> ScriptedServer::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void ScriptedServer::Accept() {
  const Socket listener = AsSocket(listener_);
  // The listener is polled in short steps, so the loop notices stopping_ even where shutting the
  // listener down does not wake it.
  while (!stopping_) {
    if (!Readable(listener))
      continue;
    Socket client = ::accept(listener, nullptr, nullptr);
    if (client == kNoSocket)
      return;
    // With mutex_ held, stopping_ is checked again: a client accepted just as Stop begins is
    // closed at once rather than given a worker.
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      CloseSocket(client);
      return;
    }
    // Connections are numbered from 1 in accept order, and connections_ also answers
    // Connections().
    const int connection = ++connections_;
    sockets_.push_back(static_cast<std::intptr_t>(client));
    workers_.emplace_back(
        [this, client, connection] { Serve(static_cast<std::intptr_t>(client), connection); });
  }
}

// Requests one after another on one connection: the head up to its empty
// line, then a body of its Content-Length.
void ScriptedServer::Serve(std::intptr_t socket, int connection) {
  const Socket s = AsSocket(socket);
  std::string buffer;
  char chunk[16384];
  auto fill = [&]() {
    // fill waits in Readable steps and gives up when stopping_ is set, or when recv reports that
    // the peer closed (0) or an error.
    while (!Readable(s)) {
      if (stopping_)
        return false;
    }
    const int got = ::recv(s, chunk, sizeof chunk, 0);
    if (got <= 0)
      return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
    return true;
  };
  while (!stopping_) {
    std::size_t headEnd;
    // Bytes left over from a previous read stay in buffer, so a pipelined next request is parsed
    // without reading again.
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!fill())
        return;
    }
    SeenRequest request;
    request.connection = connection;
    const std::string head = buffer.substr(0, headEnd);
    // Removes the head together with its four-byte blank-line terminator.
    buffer.erase(0, headEnd + 4);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const std::size_t blank = requestLine.find(' ');
    request.method = requestLine.substr(0, blank);
    request.target = requestLine.substr(blank + 1, requestLine.rfind(' ') - blank - 1);
    // Each pass takes the line after the previous CRLF; a line without a colon is skipped, and a
    // repeated name keeps its last value.
    while (lineEnd != std::string::npos) {
      const std::size_t start = lineEnd + 2;
      lineEnd = head.find("\r\n", start);
      const std::string line =
          head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos)
        continue;
      std::string value = line.substr(colon + 1);
      // Only leading blanks and tabs are trimmed from a value; trailing ones stay.
      value.erase(0, value.find_first_not_of(" \t"));
      request.headers[Lower(line.substr(0, colon))] = value;
    }
    // A missing header reads back as "(absent)", which strtoull turns into 0, so the request has
    // no body.
    const std::size_t length = std::strtoull(request.Header("content-length").c_str(), nullptr, 10);
    // A client that closes mid-body leaves a shorter body; e.g. Content-Length 10 with 6 bytes
    // sent records those 6.
    while (buffer.size() < length) {
      if (!fill())
        break;
    }
    request.body = buffer.substr(0, length);
    buffer.erase(0, std::min(length, buffer.size()));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The request is recorded before the script runs, so Requests() shows it even when the
      // answer cannot be sent.
      requests_.push_back(request);
    }
    // A failed or cut-short answer ends this connection's worker.
    if (!Answer(socket, script_(request)))
      return;
  }
}

bool ScriptedServer::Answer(std::intptr_t socket, const ScriptedAnswer& answer) {
  // Content-Length is always derived from the body; the script's headers follow it in their given
  // order.
  std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + Reason(answer.status) +
                    "\r\nContent-Length: " + std::to_string(answer.body.size()) + "\r\n";
  for (const auto& [name, value] : answer.headers)
    out += name + ": " + value + "\r\n";
  out += "\r\n" + answer.body;
  const Socket s = AsSocket(socket);
  if (answer.drip.count() == 0)
    return ::send(s, out.data(), static_cast<int>(out.size()), kSendFlags) ==
           static_cast<int>(out.size());
  // Each byte first waits out drip in 10 ms sleeps that notice stopping_; e.g. a 120-byte answer
  // at 50 ms takes about 6 seconds.
  for (char c : out) {
    const auto until = std::chrono::steady_clock::now() + answer.drip;
    while (!stopping_ && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (stopping_ || ::send(s, &c, 1, kSendFlags) != 1)
      return false;
  }
  return true;
}

}  // namespace qp::testing
