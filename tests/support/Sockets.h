#pragma once
// The few socket calls the loopback server needs, the same on POSIX and on Winsock, so
// that the server runs in the Linux tests and in the Windows tests under Wine alike.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vel::test::sockets {

#ifdef _WIN32
using Socket = std::uintptr_t;  // SOCKET
#else
using Socket = int;
#endif
extern const Socket kNone;

// A TCP socket bound to 127.0.0.1 on a free port; throws when that fails.
Socket BindLoopback(std::uint16_t* port);
void Listen(Socket s);
// A client connection to 127.0.0.1:port; kNone when it is refused.
Socket ConnectLoopback(std::uint16_t port);
// The next connection; kNone when the socket was shut down.
Socket Accept(Socket s);
// Bytes received (0: the peer closed, -1: failure, kAgain: nothing yet, ask again).
// Winsock's blocked receive does not wake when the server shuts the socket down, so
// there it waits in slices and the caller looks whether to stop in between.
constexpr long kAgain = -2;
long Receive(Socket s, char* data, std::size_t size);
// Bytes sent, -1 on failure; never raises SIGPIPE.
long Send(Socket s, const char* data, std::size_t size);
void ShutdownWrite(Socket s);
void ShutdownBoth(Socket s);
void Close(Socket s);
// Ending a listening socket: WakeAccept makes a blocked Accept return, CloseListener
// releases the socket once no thread uses it.
void WakeAccept(Socket s);
void CloseListener(Socket s);
// The last socket error's text, for messages.
std::string LastError();

}  // namespace vel::test::sockets
