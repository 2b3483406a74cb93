// Winsock, for the Windows tests.
#include "tests/support/Sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <stdexcept>

namespace vel::test::sockets {

const Socket kNone = INVALID_SOCKET;

namespace {
// Every function here that creates a socket calls this first; the others are handed a socket and
// so rely on it having run. The static initializer runs once even when several threads arrive
// together, and a failed start is remembered, so later calls throw as well.
void Startup() {
  static const bool ok = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!ok) throw std::runtime_error("loopback server: WSAStartup failed");
}
}  // namespace

std::string LastError() { return "Winsock error " + std::to_string(WSAGetLastError()); }

Socket BindLoopback(std::uint16_t* port) {
  Startup();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) throw std::runtime_error("loopback server: socket: " + LastError());
  // Not inherited by programs the tests start.
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  // Must be set before bind to have an effect: it stops another socket from binding the same port.
  BOOL exclusive = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still zero from the initializer, so the system chooses the port.
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const std::string error = LastError();
    ::closesocket(s);
    throw std::runtime_error("loopback server: bind: " + error);
  }
  int len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return s;
}

void Listen(Socket s) {
  if (::listen(s, 64) != 0) throw std::runtime_error("loopback server: listen: " + LastError());
}

Socket ConnectLoopback(std::uint16_t port) {
  Startup();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return kNone;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::closesocket(s);
    return kNone;
  }
  return s;
}

Socket Accept(Socket s) { return ::accept(s, nullptr, nullptr); }

// Waits at most 100 ms for data and then returns kAgain, so the caller regains control regularly
// even if the peer stays silent. 0 means the peer ended its side, a negative value an error.
long Receive(Socket s, char* data, std::size_t size) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval slice{0, 100 * 1000};
  const int ready = ::select(0, &readable, nullptr, nullptr, &slice);
  if (ready == 0) return kAgain;
  if (ready < 0) return -1;
  // recv takes an int: a size above its range could turn negative in the cast, so one call asks
  // for 1 GiB at most.
  return ::recv(s, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
}

long Send(Socket s, const char* data, std::size_t size) {
  return ::send(s, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
}

void ShutdownWrite(Socket s) { ::shutdown(s, SD_SEND); }
void ShutdownBoth(Socket s) { ::shutdown(s, SD_BOTH); }
void Close(Socket s) { ::closesocket(s); }
// Winsock does not wake a blocked accept on shutdown; closing the socket does.
void WakeAccept(Socket s) { ::closesocket(s); }
// WakeAccept has already closed the socket. Closing it again could hit an unrelated socket that
// was given the same handle, so on this platform WakeAccept is what releases the listener.
void CloseListener(Socket) {}

}  // namespace vel::test::sockets
