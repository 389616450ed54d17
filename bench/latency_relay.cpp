/*
 * Runs a TLS endpoint on a free loopback port that hands the decrypted bytes to a plain server on
 * another loopback port, behind a line that delays each direction. The constructor loads the
 * certificate and key, binds the port and starts an acceptor thread. Each accepted connection gets
 * a socket pair and three detached threads: two Carry threads move bytes between the client socket
 * and the pair's near end with the delay, and Serve runs TLS on the far end and relays plain bytes
 * to the target. State is held by shared_ptr so detached threads can outlive the relay object, and
 * the mutex guards the counters. The destructor stops only the acceptor; connection threads end
 * when their sockets close.
 */
#include "latency_relay.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/posix/write_all.h"

namespace qp::bench {

using Clock = std::chrono::steady_clock;

// Everything the acceptor and connection threads share; shared ownership keeps it alive until the
// last thread lets go, and the context is freed with it.
struct LatencyRelay::State {
  int targetPort = 0;
  // oneWay is half of roundTrip; roundTrip itself is the extra hold on each connection's first
  // client bytes.
  std::chrono::nanoseconds oneWay{0}, roundTrip{0};
  SSL_CTX* ctx = nullptr;
  int listener = -1;
  int port = 0;
  std::string error;
  std::atomic<bool> stopping{false};
  std::thread acceptor;
  mutable std::mutex mutex;
  RelayCounts counts;

  ~State() {
    if (ctx)
      SSL_CTX_free(ctx);
  }
};

namespace {

// Both ends of one client's connection, closed when the last user lets go.
struct Descriptors {
  // The client socket and both ends of the socket pair, shared by the three threads of one
  // connection.
  std::vector<int> fds;
  ~Descriptors() {
    for (int fd : fds)
      ::close(fd);
  }
  // Shutdown, unlike close, wakes threads blocked on these descriptors without freeing the numbers
  // while they are still in use.
  void ShutdownAll() {
    for (int fd : fds)
      ::shutdown(fd, SHUT_RDWR);
  }
};

// One direction of the line: what `from` gives goes to `to` `delay` later,
// in order; the first bytes `firstExtra` later still.
void Carry(std::shared_ptr<Descriptors> keep, int from, int to, std::chrono::nanoseconds delay,
           std::chrono::nanoseconds firstExtra) {
  struct Chunk {
    Clock::time_point due;
    std::string bytes;
  };
  // Chunks leave strictly in arrival order: only the front is checked, so bytes arriving during
  // the first chunk's extra hold wait behind it.
  std::deque<Chunk> queue;
  bool ended = false, first = true;
  std::vector<char> buffer(256 << 10);
  for (;;) {
    if (ended && queue.empty()) {
      ::shutdown(to, SHUT_WR);
      return;
    }
    timespec wait{}, *timeout = nullptr;
    if (!queue.empty()) {
      const auto left = std::max(Clock::duration::zero(), queue.front().due - Clock::now());
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      wait.tv_sec = static_cast<time_t>(ns / 1000000000);
      wait.tv_nsec = static_cast<long>(ns % 1000000000);
      timeout = &wait;
    }
    pollfd p{from, POLLIN, 0};
    // After the end, passing zero descriptors makes ppoll only sleep until the front chunk is due.
    const int ready = ::ppoll(&p, ended ? 0 : 1, timeout, nullptr);
    if (ready < 0 && errno != EINTR)
      break;
    if (ready > 0 && !ended) {
      const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
      if (n > 0) {
        // With a 50 ms round trip the delay is 25 ms, so the first bytes are held 25 + 50 = 75 ms
        // and later chunks 25 ms.
        queue.push_back({Clock::now() + delay + (first ? firstExtra : Clock::duration::zero()),
                         std::string(buffer.data(), static_cast<std::size_t>(n))});
        first = false;
      } else if (n == 0 || errno != EINTR) {
        ended = true;
      }
    }
    const auto now = Clock::now();
    while (!queue.empty() && queue.front().due <= now) {
      // A failed write shuts down all three descriptors, stopping the other direction and the TLS
      // side too.
      if (!qp::posix::WriteAll(to, queue.front().bytes.data(), queue.front().bytes.size())) {
        keep->ShutdownAll();
        return;
      }
      queue.pop_front();
    }
  }
  keep->ShutdownAll();
}

int ConnectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
  }
  if (fd >= 0)
    ::close(fd);
  return -1;
}

// The server's end: TLS on `secure`, the plain bytes to and from the target.
void Serve(std::shared_ptr<LatencyRelay::State> state, std::shared_ptr<Descriptors> keep,
           int secure) {
  SSL* ssl = SSL_new(state->ctx);
  SSL_set_fd(ssl, secure);
  // The target is dialled only after a completed handshake, so failed handshakes are never
  // counted.
  const int target = SSL_accept(ssl) == 1 ? ConnectTo(state->targetPort) : -1;
  if (target >= 0) {
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      ++state->counts.handshakes;
      if (SSL_session_reused(ssl))
        ++state->counts.resumed;
      if (SSL_version(ssl) == TLS1_3_VERSION)
        ++state->counts.tls13;
    }
    std::vector<char> buffer(256 << 10);
    for (bool open = true; open;) {
      pollfd p[2] = {{secure, POLLIN, 0}, {target, POLLIN, 0}};
      // Bytes OpenSSL has already decrypted are invisible to poll, so poll is skipped while any
      // are pending.
      if (SSL_pending(ssl) == 0 && ::poll(p, 2, -1) < 0 && errno != EINTR)
        break;
      if (SSL_pending(ssl) > 0 || (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        const int n = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()));
        open = n > 0 && qp::posix::WriteAll(target, buffer.data(), static_cast<std::size_t>(n));
      }
      if (open && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = ::recv(target, buffer.data(), buffer.size(), 0);
        // A partial SSL_write also ends the connection.
        open = n > 0 && SSL_write(ssl, buffer.data(), static_cast<int>(n)) == n;
      }
    }
    SSL_shutdown(ssl);
    ::close(target);
  }
  SSL_free(ssl);
  // Stops both Carry threads of this connection.
  keep->ShutdownAll();
}

void Accept(std::shared_ptr<LatencyRelay::State> state) {
  // Ends when the destructor shuts the listener down, or on any accept error besides EINTR and
  // ECONNABORTED.
  while (!state->stopping) {
    const int client = ::accept4(state->listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED)
        continue;
      return;
    }
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      // Every accepted TCP connection counts, even one whose handshake later fails.
      ++state->counts.connections;
    }
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The line's far end and the TLS server's socket.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      ::close(client);
      continue;
    }
    auto keep = std::make_shared<Descriptors>();
    keep->fds = {client, pair[0], pair[1]};
    // Only the client-to-server direction gets the extra first hold, standing in for the TCP
    // handshake loopback skips.
    std::thread(Carry, keep, client, pair[0], state->oneWay, state->roundTrip).detach();
    std::thread(Carry, keep, pair[0], client, state->oneWay, std::chrono::nanoseconds(0)).detach();
    std::thread(Serve, state, keep, pair[1]).detach();
  }
}

}  // namespace

LatencyRelay::LatencyRelay(int targetPort, std::chrono::milliseconds roundTrip,
                           const std::string& certFile, const std::string& keyFile)
    : state_(std::make_shared<State>()) {
  state_->targetPort = targetPort;
  state_->roundTrip = roundTrip;
  state_->oneWay = std::chrono::duration_cast<std::chrono::nanoseconds>(roundTrip) / 2;
  state_->ctx = SSL_CTX_new(TLS_server_method());
  // On failure port stays 0 and error holds the message, which callers check.
  if (!state_->ctx || SSL_CTX_use_certificate_chain_file(state_->ctx, certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(state_->ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    state_->error = "cannot load " + certFile + " and " + keyFile;
    return;
  }
  state_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port left zero, so the system picks a free one, read back by getsockname.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (state_->listener < 0 ||
      ::bind(state_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(state_->listener, 64) != 0 ||
      ::getsockname(state_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    state_->error = "cannot listen on loopback";
    return;
  }
  state_->port = ntohs(address.sin_port);
  state_->acceptor = std::thread(Accept, state_);
}

LatencyRelay::~LatencyRelay() {
  // Shutting the listener down makes a blocked accept4 return, so the join cannot hang.
  state_->stopping = true;
  if (state_->listener >= 0)
    ::shutdown(state_->listener, SHUT_RDWR);
  if (state_->acceptor.joinable())
    state_->acceptor.join();
  // Closed only after the join, so the acceptor never uses a reused descriptor number.
  if (state_->listener >= 0)
    ::close(state_->listener);
}

int LatencyRelay::port() const {
  return state_->port;
}

const std::string& LatencyRelay::error() const {
  return state_->error;
}

RelayCounts LatencyRelay::Counts() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->counts;
}

void LatencyRelay::ResetCounts() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // From here on counts cover only new connections and handshakes; open connections keep running.
  state_->counts = {};
}

}  // namespace qp::bench
