// What bounds a transfer: the size of an answer kept in memory, and the time a server
// may stay silent.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "engine/http/HttpClient.h"
#include "tests/engine/HttpTestSettings.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

namespace vel {
namespace {

using std::chrono::milliseconds;
using test::LoopbackServer;
using test::Reply;

const std::string kTooLarge = "Die Antwort des Servers ist zu groß (mehr als 16 MiB)";

std::string Chunk(const std::string& bytes) {
  char size[20];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return size + bytes + "\r\n";
}

TEST(HttpClientGetBound, AnAnswerOfExactlyTheBoundIsKept) {
  LoopbackServer server;
  server.Queue(Reply::Ok(std::string(kMaxGetBytes, 'x')));
  std::string body;
  HttpResult r = HttpClient().Get(server.Url("/info"), body);
  ASSERT_TRUE(r) << r.reason;
  EXPECT_EQ(body.size(), kMaxGetBytes);
  EXPECT_LE(body.capacity(), kMaxGetBytes);
}

TEST(HttpClientGetBound, AnnouncedLongerIsRefusedBeforeTheBody) {
  LoopbackServer server;
  // Only the headers are sent: the client must not wait for a body it will not take.
  server.Queue(Reply::Hang("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kMaxGetBytes + 1) + "\r\n\r\n"));
  test::ScopedStallLimit stall(milliseconds(10000));
  std::string body;
  HttpResult r = HttpClient().Get(server.Url("/info"), body);
  EXPECT_FALSE(r);
  EXPECT_EQ(r.kind, HttpErrorKind::TooLarge);
  EXPECT_EQ(r.reason, kTooLarge);
  EXPECT_EQ(body, "");
}

// An answer without a length that keeps coming: chunked, or read until the server
// closes. The server sends a little more than the bound and then stays open, so a
// client that waited for the end would stall instead.
class HttpClientGetUnannounced : public ::testing::TestWithParam<bool> {};

TEST_P(HttpClientGetUnannounced, LongerIsAFailureAndTheBufferStaysWithinTheBound) {
  const bool chunked = GetParam();
  const std::string piece(1024 * 1024, 'y');
  std::string bytes = chunked ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" : "HTTP/1.1 200 OK\r\n\r\n";
  for (std::uint64_t sent = 0; sent <= kMaxGetBytes; sent += piece.size()) bytes += chunked ? Chunk(piece) : piece;
  LoopbackServer server;
  server.Queue(Reply::Hang(bytes));
  test::ScopedStallLimit stall(milliseconds(10000));
  std::string body;
  HttpClient client;
  HttpResult r = client.Get(server.Url("/info"), body);
  EXPECT_FALSE(r);
  EXPECT_EQ(r.kind, HttpErrorKind::TooLarge);
  EXPECT_EQ(r.reason, kTooLarge);
  EXPECT_LE(body.capacity(), kMaxGetBytes);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HttpClientGetUnannounced, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "chunked" : "untilClose"; });

TEST(HttpClientStall, ASilentServerEndsTheTransferAfterTheLimit) {
  test::ScopedStallLimit stall(milliseconds(300));
  LoopbackServer server;
  // Silent after the first bytes; the other 96 come only long after the limit.
  server.Queue(Reply::Stall("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome",
                            test::kStalledServerSilence, std::string(96, 'x')));
  std::string body;
  const auto start = std::chrono::steady_clock::now();
  HttpResult r = HttpClient().Get(server.Url("/info"), body);
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(300));
  EXPECT_FALSE(r);
  EXPECT_EQ(r.kind, HttpErrorKind::Stalled);
  EXPECT_EQ(r.reason, "Zeitüberschreitung: Der Server hat 0,3 Sekunden lang keine Daten gesendet");
}

TEST(HttpClientStall, ASlowButSteadyTransferIsNoStall) {
  test::ScopedStallLimit stall(milliseconds(300));
  LoopbackServer server;
  // 1.2 s in all, never more than 100 ms without a byte, 1 KiB each time.
  server.Queue(Reply::Slow(std::vector<std::string>(12, std::string(1024, 'z')), milliseconds(100)));
  test::TempDir dir;
  const int fd = ::open(dir.File("t").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  HttpResult r = HttpClient().Download(server.Url("/f"), fd);
  ::close(fd);
  EXPECT_TRUE(r) << r.reason;
  EXPECT_EQ(test::ReadFileBytes(dir.File("t")), std::string(12 * 1024, 'z'));
}

TEST(HttpClientStall, TheLimitIsSixtySecondsUnlessChanged) {
  EXPECT_EQ(TransferStallLimit(), std::chrono::seconds(60));
  {
    test::ScopedStallLimit stall(milliseconds(1500));
    EXPECT_EQ(TransferStallLimit(), milliseconds(1500));
  }
  EXPECT_EQ(TransferStallLimit(), std::chrono::seconds(60));
}

}  // namespace
}  // namespace vel
