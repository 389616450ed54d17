#include "raw_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace qp::testing {

RawServer::RawServer(std::string opening, std::string piece, std::chrono::milliseconds pause)
    : opening_(std::move(opening)), piece_(std::move(piece)), pause_(pause) {}

RawServer::~RawServer() {
  Stop();
}

int RawServer::Start() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zeroed address has port 0, so the kernel picks a free port, and getsockname reads it back.
  // Any failure returns 0 and starts no acceptor.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 0;
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
  return port_;
}

void RawServer::Stop() {
  // Set before the shutdown, so an accept that returns late still sees it and ends the loop.
  stopping_ = true;
  if (listener_ >= 0)
    ::shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable())
    acceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : connections_)
      ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& worker : workers_)
    worker.join();
  workers_.clear();
  // Closed only after every worker has been joined, so no Serve still uses a descriptor as it
  // closes.
  for (int fd : connections_)
    ::close(fd);
  connections_.clear();
  if (listener_ >= 0)
    ::close(listener_);
  listener_ = -1;
}

void RawServer::Accept() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0 || stopping_) {
      if (fd >= 0)
        ::close(fd);
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.push_back(fd);
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

// Reads what the client sends between writes, so an upload is never stuck
// on a server that does not read, then writes the opening and the pieces.
void RawServer::Serve(int fd) {
  auto drain = [fd] {
    char buffer[65536];
    pollfd p{fd, POLLIN, 0};
    // A zero timeout reads only what is already queued and returns at once. A recv of 0 (peer
    // closed) or an error ends the drain.
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      if (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0)
        return;
    }
  };
  auto send = [this, fd](const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return false;
      sent += static_cast<std::size_t>(n);
      written_ += static_cast<std::uint64_t>(n);
    }
    return true;
  };
  // The request first, as a server would read it before answering.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  drain();
  if (!send(opening_))
    return;
  while (!stopping_) {
    const auto until = std::chrono::steady_clock::now() + pause_;
    do {
      drain();
      // With a zero pause the inner loop drains once and sends straight away, which floods.
      if (pause_.count() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (!stopping_ && std::chrono::steady_clock::now() < until);
    if (stopping_ || !send(piece_))
      return;
  }
}

}  // namespace qp::testing
