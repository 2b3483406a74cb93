// update-server against clients that send their request a byte at a time: honest
// clients are still answered while they hold connections, and the server cuts them off
// once a request has taken too long to arrive, however steadily they trickle.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/tools/RawHttp.h"
#include "tests/tools/ServerProcess.h"

using vel::testing::Get;
using vel::testing::ServerProcess;
using vel::test::TempDir;
using vel::test::WriteFile;

namespace {

using Clock = std::chrono::steady_clock;

// A client that connects, sends the first byte of its request at once and one more per
// Trickle().
class TricklingClient {
 public:
  explicit TricklingClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("cannot connect");
    Trickle();
  }
  ~TricklingClient() { close(fd_); }
  TricklingClient(const TricklingClient&) = delete;
  TricklingClient& operator=(const TricklingClient&) = delete;

  void Trickle() {
    if (sent_ < request_.size() && send(fd_, &request_[sent_], 1, MSG_NOSIGNAL) == 1) ++sent_;
  }
  // True once the server has closed the connection (end of file or reset); any answer
  // bytes it sent before are kept.
  bool ServerClosed() {
    pollfd p{fd_, POLLIN, 0};
    while (poll(&p, 1, 0) == 1) {
      char buf[512];
      const ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) return true;
      answer_.append(buf, static_cast<std::size_t>(n));
    }
    return false;
  }
  const std::string& Answer() const { return answer_; }

 private:
  int fd_ = -1;
  std::string request_ =
      "GET /update/update.php?fnc=getUpdateInformation&localVersion=1.0.0.0&branding= "
      "HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: slow\r\n\r\n";
  std::size_t sent_ = 0;
  std::string answer_;
};

TEST(ServerSlowClientTest, AnswersOthersWhileSlowClientsHoldConnectionsAndCutsThemOff) {
  TempDir tmp;
  WriteFile(tmp / "published/update/update.php", "[General]\nCurrentVersion=1.4.0.2\n");
  WriteFile(tmp / "published/files/a.txt", "alpha");
  ServerProcess server(UPDATE_SERVER_PROGRAM, (tmp / "published").string());

  // More slow clients than the library's default pool has workers, each a byte every 4 s:
  // never long enough silent for a per-read timeout.
  std::vector<std::unique_ptr<TricklingClient>> slow;
  for (int i = 0; i < 8; ++i) slow.push_back(std::make_unique<TricklingClient>(server.port()));
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(4));
  for (auto& c : slow) c->Trickle();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  const auto info = Get(server.port(),
                        "/update/update.php?fnc=getUpdateInformation&localVersion=1.0.0.0&branding=");
  EXPECT_EQ(info.status, 200);
  EXPECT_EQ(info.body, "[General]\nCurrentVersion=1.4.0.2\n");
  EXPECT_EQ(Get(server.port(), "/files/a.txt").body, "alpha");
  for (auto& c : slow)
    EXPECT_FALSE(c->ServerClosed()) << "cut off before its time was up: " << c->Answer();

  // Keep trickling: every slow connection is closed once its request has taken too long,
  // without ever being answered as if the request had arrived.
  const auto giveUp = start + std::chrono::seconds(30);
  std::size_t closed = 0;
  while (closed < slow.size() && Clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::seconds(4));
    closed = 0;
    for (auto& c : slow) {
      if (c->ServerClosed()) {
        ++closed;
      } else {
        c->Trickle();
      }
    }
  }
  EXPECT_EQ(closed, slow.size());
  for (auto& c : slow) EXPECT_EQ(c->Answer().find(" 200 "), std::string::npos) << c->Answer();
  // And the server is as good as new.
  EXPECT_EQ(Get(server.port(), "/files/a.txt").status, 200);
}

// A client that stops sending mid-request is cut off after the per-read timeout,
// well before the request's deadline.
TEST(ServerSlowClientTest, ClosesAConnectionThatFallsSilentMidRequest) {
  TempDir tmp;
  WriteFile(tmp / "published/update/update.php", "[General]\n");
  ServerProcess server(UPDATE_SERVER_PROGRAM, (tmp / "published").string());
  TricklingClient silent(server.port());
  for (int i = 0; i < 4; ++i) silent.Trickle();
  const auto start = Clock::now();
  while (!silent.ServerClosed() && Clock::now() - start < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(4));
  EXPECT_LT(waited, std::chrono::seconds(9));
}

}  // namespace
