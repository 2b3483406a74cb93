/*
 * Runs each connection on a worker thread with its own stream and time limits. The loop in
 * process_and_close_socket waits for a first byte, starts the request's deadline and hands the
 * stream to the library, until the client, an error, the request limit or a server stop ends it.
 * The stream keeps its buffer and its expired state across the requests of one connection.
 */
#include "tools/server/GuardedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace vel::serve {

namespace {

using Clock = std::chrono::steady_clock;

// Waits until sock is ready for events; false on timeout or error.
bool WaitReady(socket_t sock, short events, Clock::duration wait) {
  // A deadline that has already passed arrives here as a zero or negative wait.
  if (wait <= Clock::duration::zero()) return false;
  const auto until = Clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() < 0) return false;
    pollfd p{sock, events, 0};
    // Less than a millisecond left would round to 0 and make poll return at once; waiting at least
    // 1 ms avoids a busy loop.
    const int n = poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 1)));
    // A signal does not extend the wait, because the time left is worked out again from the fixed
    // end point.
    if (n < 0 && errno == EINTR) continue;
    // A hang-up or socket error also counts as ready; the read or write that follows then reports
    // it.
    return n > 0;
  }
}

// Leaves ip and port as they were when the call fails or the address is neither IPv4 nor IPv6.
void PeerAddress(socket_t sock, bool local, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  const int rc = local ? getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                       : getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return;
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (addr.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &a->sin_addr, text.data(), text.size());
    port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &a->sin6_addr, text.data(), text.size());
    port = ntohs(a->sin6_port);
  } else {
    return;
  }
  ip = text.data();
}

// One connection as the library reads and writes it. Reads are buffered (the library
// reads the head a byte at a time) and bounded twice: each wait by the read timeout,
// all of one request's reading by its deadline. Once a read has missed either, the
// connection is spent.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(socket_t sock, Clock::duration readWait, Clock::duration writeWait)
      : sock_(sock), readWait_(readWait), writeWait_(writeWait) {}

  void StartRequest(Clock::duration headTime) { deadline_ = Clock::now() + headTime; }
  bool Expired() const { return expired_; }

  bool is_readable() const override {
    // Bytes already taken from the socket must count as readable, since poll no longer sees them.
    if (offset_ < filled_) return true;
    const auto left = deadline_ - Clock::now();
    // The shorter limit wins: with a 5 s read wait and a 10 s deadline, a read that starts after 8
    // s waits at most 2 s.
    return WaitReady(sock_, POLLIN, std::min(readWait_, left));
  }

  bool is_writable() const override { return WaitReady(sock_, POLLOUT, writeWait_); }

  ssize_t read(char* ptr, size_t size) override {
    // Buffered bytes are handed out without looking at the deadline; it only bounds waiting for
    // new ones.
    if (offset_ < filled_) return TakeBuffered(ptr, size);
    if (expired_) return -1;
    if (!is_readable()) {
      // Never reset, so later reads that need the socket fail at once, and the connection loop
      // sees it through Expired().
      expired_ = true;
      return -1;
    }
    ssize_t n;
    do {
      n = recv(sock_, buffer_.data(), buffer_.size(), 0);
    } while (n < 0 && errno == EINTR);
    // Zero means the client closed its side; it is passed on as end of input and does not mark the
    // stream expired.
    if (n <= 0) return n;
    offset_ = 0;
    filled_ = static_cast<std::size_t>(n);
    return TakeBuffered(ptr, size);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do {
      // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
      // would end the process. The result may be less than size.
      n = send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    PeerAddress(sock_, false, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    PeerAddress(sock_, true, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  // Needs unread bytes in the buffer. It may give fewer than asked for; the caller reads again for
  // the rest.
  ssize_t TakeBuffered(char* ptr, size_t size) {
    const std::size_t n = std::min(size, filled_ - offset_);
    std::memcpy(ptr, buffer_.data() + offset_, n);
    offset_ += n;
    return static_cast<ssize_t>(n);
  }

  socket_t sock_;
  Clock::duration readWait_;
  Clock::duration writeWait_;
  Clock::time_point deadline_ = Clock::time_point::max();
  bool expired_ = false;
  std::array<char, 4096> buffer_{};
  std::size_t offset_ = 0;
  std::size_t filled_ = 0;
};

}  // namespace

GuardedServer::GuardedServer() {
  // The library takes ownership of the pool it gets from this function.
  new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  set_read_timeout(kReadTimeoutSeconds, 0);
}

void GuardedServer::WidenBacklog() {
  const socket_t sock = svr_sock_;
  // Calling listen again on a socket that already listens only changes its queue length.
  if (sock != INVALID_SOCKET) ::listen(sock, SOMAXCONN);
}

bool GuardedServer::WaitForRequest(socket_t sock) const {
  const auto until = Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
  while (svr_sock_ != INVALID_SOCKET) {
    // Waits in slices of 10 ms so that a stopped server is noticed soon instead of after the whole
    // keep-alive time.
    if (WaitReady(sock, POLLIN, std::chrono::milliseconds(10))) return true;
    if (Clock::now() >= until) return false;
  }
  return false;
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  int yes = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  ConnectionStream stream(
      sock, std::chrono::seconds(read_timeout_sec_) + std::chrono::microseconds(read_timeout_usec_),
      std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_));
  bool ok = false;
  for (std::size_t left = keep_alive_max_count_; left > 0 && WaitForRequest(sock); --left) {
    // Started only now that a first byte is there, so idle time between requests does not use up
    // the deadline.
    stream.StartRequest(std::chrono::seconds(kRequestHeadSeconds));
    bool closed = false;
    // The last permitted request is told to close the connection, so the client does not expect
    // another answer on it.
    ok = process_request(stream, left == 1, closed, nullptr);
    if (!ok || closed || stream.Expired()) break;
  }
  // This method owns the socket, and every way out of the loop leads here. The result is that of
  // the last request, or false when none came.
  shutdown(sock, SHUT_RDWR);
  close(sock);
  return ok;
}

}  // namespace vel::serve
