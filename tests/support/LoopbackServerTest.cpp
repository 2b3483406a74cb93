// The test server must be trustworthy before other tests lean on it: what it records,
// what it answers, and when it closes.
#include <gtest/gtest.h>

#include "tests/support/LoopbackServer.h"
#include "tests/support/Sockets.h"
#include "tests/support/TempDir.h"

namespace vel::test {
namespace {

// A plain socket client: one connection, raw bytes.
class RawClient {
 public:
  // A refused connection is no error here: the socket is then kNone, and the test asks Connected()
  // itself.
  explicit RawClient(std::uint16_t port) : socket_(sockets::ConnectLoopback(port)) {}
  ~RawClient() {
    if (Connected()) sockets::Close(socket_);
  }
  bool Connected() const { return socket_ != sockets::kNone; }
  // ASSERT_EQ needs a void function, and its failure leaves only Send, not the calling test.
  void Send(const std::string& bytes) {
    ASSERT_EQ(sockets::Send(socket_, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
  }
  // Reads exactly n bytes, or until the server closes.
  std::string Read(std::size_t n) {
    std::string out;
    char buf[4096];
    while (out.size() < n) {
      // Asking for no more than is still missing leaves the next reply's bytes in the socket. For
      // n = 5000 the first call asks for 4096 bytes; if all come, the next asks for 904.
      const long got = sockets::Receive(socket_, buf, std::min(sizeof buf, n - out.size()));
      if (got == sockets::kAgain) continue;
      if (got <= 0) break;
      out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
  }
  // The cast gives the largest size_t, so only a close or a failure ends the loop.
  std::string ReadToClose() { return Read(static_cast<std::size_t>(-1)); }

 private:
  sockets::Socket socket_;
};

TEST(LoopbackServer, RecordsRawRequestAndAnswersQueuedRepliesInOrderThenRoutes) {
  LoopbackServer server;
  server.Queue(Reply::Ok("first"));
  server.Route("/r", Reply::Ok("routed"));
  RawClient client(server.Port());
  ASSERT_TRUE(client.Connected());

  // The spaces around "v" must survive in raw but be trimmed by Header.
  const std::string request = "GET /r?x=1 HTTP/1.1\r\nHost: h\r\nX-Odd:  v \r\n\r\n";
  const std::string first = Reply::Ok("first").head;
  const std::string routed = Reply::Ok("routed").head;
  client.Send(request);
  // Comparing with head alone relies on Ok putting the body there too; otherwise the leftover body
  // would begin the second read.
  EXPECT_EQ(client.Read(first.size()), first);
  client.Send(request);
  EXPECT_EQ(client.Read(routed.size()), routed);

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].raw, request);
  EXPECT_EQ(requests[0].requestLine, "GET /r?x=1 HTTP/1.1");
  EXPECT_EQ(requests[0].target, "/r?x=1");
  EXPECT_EQ(requests[0].path, "/r");
  EXPECT_EQ(requests[0].Header("x-odd"), "v");
  EXPECT_EQ(requests[0].Header("missing"), "");
  // Both requests share connection 0, because an Ok reply leaves it open.
  EXPECT_EQ(requests[1].connection, 0u);
  EXPECT_EQ(server.ConnectionCount(), 1u);
}

TEST(LoopbackServer, UnknownPathIs404AndRawReplyClosesTheConnection) {
  LoopbackServer server;
  {
    RawClient client(server.Port());
    client.Send("GET /nothing HTTP/1.1\r\n\r\n");
    // 22 is the length of the status line without its CR LF.
    EXPECT_EQ(client.Read(22), "HTTP/1.1 404 Not Found");
  }
  // Queued only after the 404 has been read, since the earlier request would otherwise have taken
  // this reply.
  server.Queue(Reply::Raw("HTTP/1.1 200 OK\r\n\r\ncut"));
  RawClient client(server.Port());
  client.Send("GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(client.ReadToClose(), "HTTP/1.1 200 OK\r\n\r\ncut");
  EXPECT_EQ(server.ConnectionCount(), 2u);
  EXPECT_EQ(server.Requests()[1].connection, 1u);
}

TEST(LoopbackServer, ServesAFileWithItsLength) {
  TempDir dir;
  std::string content(300000, 'q');
  // A zero byte inside the content shows up code that treats the file as a C string.
  content[12345] = '\0';
  LoopbackServer server;
  server.ServeFile("/f.bin", dir.Write("f.bin", content));
  RawClient client(server.Port());
  client.Send("GET /f.bin HTTP/1.1\r\n\r\n");
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 300000\r\nContent-Type: application/octet-stream\r\n\r\n";
  EXPECT_EQ(client.Read(head.size()), head);
  EXPECT_EQ(client.Read(content.size()), content);
}

TEST(LoopbackServer, RefusingPortRefuses) {
  RefusingPort port;
  RawClient client(port.Port());
  EXPECT_FALSE(client.Connected());
}

}  // namespace
}  // namespace vel::test
