// A server that stalls for a while: the stall tests lean on it ending its silence with
// the rest of its answer, so that a client without a stall limit gets a whole answer
// instead of waiting for ever.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "tests/support/LoopbackServer.h"
#include "tests/support/Sockets.h"

namespace vel::test {
namespace {

using std::chrono::milliseconds;

const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nab";

// Connects, sends one request and returns the socket.
sockets::Socket Ask(const LoopbackServer& server) {
  const sockets::Socket s = sockets::ConnectLoopback(server.Port());
  const std::string request = "GET /f HTTP/1.1\r\n\r\n";
  EXPECT_EQ(sockets::Send(s, request.data(), request.size()), static_cast<long>(request.size()));
  return s;
}

// Reads n bytes, or until the server closes (n = -1).
std::string Read(sockets::Socket s, std::size_t n = static_cast<std::size_t>(-1)) {
  std::string out;
  char buf[4096];
  while (out.size() < n) {
    const long got = sockets::Receive(s, buf, std::min(sizeof buf, n - out.size()));
    if (got == sockets::kAgain) continue;
    if (got <= 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  return out;
}

TEST(LoopbackStall, AfterTheSilenceComeTheRestAndAClose) {
  LoopbackServer server;
  server.Queue(Reply::Stall(kHead, milliseconds(300), "cdef"));
  const sockets::Socket s = Ask(server);
  EXPECT_EQ(Read(s), kHead + "cdef");
  sockets::Close(s);
}

}  // namespace
}  // namespace vel::test
