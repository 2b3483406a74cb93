#include "tests/support/Sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vel::test::sockets {

const Socket kNone = -1;

std::string LastError() { return std::strerror(errno); }

Socket BindLoopback(std::uint16_t* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("loopback server: socket: " + LastError());
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads back which one it was.
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // The text is taken before close, which may overwrite errno.
    const std::string error = LastError();
    ::close(fd);
    throw std::runtime_error("loopback server: bind: " + error);
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

void Listen(Socket s) {
  if (::listen(s, 64) != 0) throw std::runtime_error("loopback server: listen: " + LastError());
}

Socket ConnectLoopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNone;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return kNone;
  }
  return fd;
}

Socket Accept(Socket s) {
  for (;;) {
    int fd = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return fd;
    // ECONNABORTED concerns one client that gave up while queued, so the listener goes on.
    if (errno != EINTR && errno != ECONNABORTED) return kNone;  // shut down
  }
}

long Receive(Socket s, char* data, std::size_t size) {
  for (;;) {
    ssize_t n = ::recv(s, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

long Send(Socket s, const char* data, std::size_t size) {
  for (;;) {
    // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE and end the test process.
    // Fewer bytes than size may be sent, so callers must go by the returned count.
    ssize_t n = ::send(s, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

void ShutdownWrite(Socket s) { ::shutdown(s, SHUT_WR); }
void ShutdownBoth(Socket s) { ::shutdown(s, SHUT_RDWR); }
void Close(Socket s) { ::close(s); }
void WakeAccept(Socket s) { ::shutdown(s, SHUT_RDWR); }
void CloseListener(Socket s) { ::close(s); }

}  // namespace vel::test::sockets
