// WinHTTP through the proxy of the user's Internet settings, under Wine: win_proxy.sh
// starts tinyproxy on the Linux side, writes it into the prefix's settings for this
// test alone and names it here (VEL_PROXY_NAME "host:port", its log in VEL_PROXY_LOG;
// VEL_PROXY_AUTH when it asks for "user"/"secret").
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/http/HttpClient.h"
#include "engine/http/ProxyLogin.h"
#include "platform/fake/FakeUi.h"
#include "tests/support/ProxyHead.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

namespace vel {
namespace {

using test::WithoutProxyLines;

using test::LoopbackServer;
using test::Reply;

// Sends HTTP requests to a loopback server, directly and through the system's proxy, and checks
// what arrives there. The server's recorded requests show what the proxy let through, while the
// fake UI supplies or withholds a login and records each question. VEL_PROXY_AUTH splits the
// tests: set, it skips the open-proxy test, and empty, it skips the two login tests. The
// remembered proxy login outlives a client, so the fixture clears it around each test.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

class WinProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    proxyName = Env("VEL_PROXY_NAME");
    if (proxyName.empty()) GTEST_SKIP() << "run by win_proxy.sh";
    // A login left from an earlier test would answer the proxy without a question and upset the
    // checks on proxyQuestions.
    ForgetProxyLogin();
  }
  void TearDown() override { ForgetProxyLogin(); }

  static HttpOptions System() { return HttpOptions{false, 14, ProxyUse::System}; }

  std::string proxyName;
  FakeUi fakeUi;
  ScopedUi scopedUi{fakeUi};
  LoopbackServer server;
};

TEST_F(WinProxy, EveryRequestGoesThroughTheProxyOfTheInternetSettings) {
  if (!Env("VEL_PROXY_AUTH").empty()) GTEST_SKIP() << "for the open proxy";
  server.Route("/info", Reply::Ok("[General]"));
  std::string body;
  ASSERT_TRUE(HttpClient().Get(server.Url("/info"), body)) << "a bare client goes direct";
  HttpResult r = HttpClient(System()).Get(server.Url("/info"), body);
  ASSERT_TRUE(r) << r.reason;
  EXPECT_EQ(body, "[General]");
  const auto requests = server.Requests();
  // Fatal, because the lines below index both: requests[0] came directly, requests[1] through the
  // proxy.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(WithoutProxyLines(requests[1].raw), WithoutProxyLines(requests[0].raw)) << requests[1].raw;
  EXPECT_NE(requests[1].Header("Via"), "") << "it came through tinyproxy";
  const std::string log = test::ReadFileBytes(Env("VEL_PROXY_LOG"));
  // A client names the full URL in its request line only when it talks to a proxy; a direct
  // request would read "GET /info".
  EXPECT_NE(log.find("GET " + server.Url("/info") + " HTTP/1.1"), std::string::npos) << log;
}

TEST_F(WinProxy, ALoginIsAskedOnceAndUsed) {
  if (Env("VEL_PROXY_AUTH").empty()) GTEST_SKIP() << "for the proxy that asks for a login";
  server.Route("/info", Reply::Ok("[General]"));
  fakeUi.proxyLogins = {{"user", "secret"}};
  for (int round = 0; round < 2; ++round) {
    std::string body;
    const HttpResult r = HttpClient(System()).Get(server.Url("/info"), body);
    ASSERT_TRUE(r) << r.reason;
    EXPECT_EQ(body, "[General]");
  }
  // Each round builds a new HttpClient, so a single question for two rounds shows that the login
  // is kept outside the client.
  EXPECT_EQ(fakeUi.proxyQuestions, std::vector<std::string>{proxyName});
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(WinProxy, WithoutALoginTheProxyIsNamed) {
  if (Env("VEL_PROXY_AUTH").empty()) GTEST_SKIP() << "for the proxy that asks for a login";
  server.Route("/info", Reply::Ok("[General]"));
  std::string body;
  const HttpResult r = HttpClient(System()).Get(server.Url("/info"), body);
  EXPECT_EQ(r.kind, HttpErrorKind::ProxyAuth);
  EXPECT_EQ(r.reason, "Der Proxy " + proxyName + " verlangt eine Anmeldung");
  EXPECT_EQ(fakeUi.proxyQuestions, std::vector<std::string>{proxyName});
  // proxyLogins stays empty here, so the proxy turns the request away itself and nothing reaches
  // the server.
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace vel
