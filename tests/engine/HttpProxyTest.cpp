// The user's proxy, with Debian's tinyproxy on loopback between the client and the test
// server: which requests go through it (its log), what the server receives through it,
// a proxy that asks for a login (407) with and without one, no_proxy, HTTPS through
// CONNECT with the test CA, and settings the program refuses.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "engine/http/HttpClient.h"
#include "engine/http/ProxyLogin.h"
#include "platform/fake/FakeUi.h"
#include "tests/engine/HttpTestSettings.h"
#include "tests/support/ProxyHead.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TinyProxy.h"

namespace vel {
namespace {

using test::WithoutProxyLines;

using test::LoopbackServer;
using test::Reply;
using test::TinyProxy;
using test::TinyProxyConfig;

const char* const kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// The proxy variables of the environment as a test sets them, all put back after.
class ProxyEnvironment {
 public:
  ProxyEnvironment() {
    for (const char* name : kProxyVariables) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
      ::unsetenv(name);
    }
  }
  ~ProxyEnvironment() {
    for (const char* name : kProxyVariables) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  void Set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

 private:
  std::map<std::string, std::string> saved_;
};

class HttpProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::TinyProxyInstalled()) GTEST_SKIP() << "tinyproxy is not installed";
    ForgetProxyLogin();
  }
  void TearDown() override { ForgetProxyLogin(); }

  static HttpOptions System(bool follow = false) { return HttpOptions{follow, 14, ProxyUse::System}; }

  HttpResult DownloadInto(HttpClient& client, const std::string& url, const std::string& name,
                          const DownloadCheck& check = {}) {
    const int fd = ::open(dir.File(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    HttpResult r = client.Download(url, fd, check);
    ::close(fd);
    return r;
  }

  ProxyEnvironment env;
  FakeUi fakeUi;
  ScopedUi scopedUi{fakeUi};
  test::TempDir dir;
  LoopbackServer server;
};

TEST_F(HttpProxyTest, EveryRequestGoesThroughTheProxyWithTheClientsHeadUnchanged) {
  TinyProxy proxy;
  server.Route("/info", Reply::Ok("[General]"));
  server.Route("/file", Reply::Ok("content of the file"));

  // The same requests direct first, for the bytes to compare with.
  {
    HttpClient direct(HttpOptions{true, 14});
    std::string body;
    ASSERT_TRUE(direct.Get(server.Url("/info"), body));
    ASSERT_TRUE(DownloadInto(direct, server.Url("/file"), "direct"));
  }
  env.Set("http_proxy", proxy.Url());
  HttpClient client(System(true));
  std::string body;
  HttpResult r = client.Get(server.Url("/info"), body);
  ASSERT_TRUE(r) << r.reason;
  EXPECT_EQ(body, "[General]");
  r = DownloadInto(client, server.Url("/file"), "file");
  ASSERT_TRUE(r) << r.reason;
  EXPECT_EQ(test::ReadFileBytes(dir.File("file")), "content of the file");

  EXPECT_EQ(proxy.Requests(), (std::vector<std::string>{"GET " + server.Url("/info") + " HTTP/1.1",
                                                        "GET " + server.Url("/file") + " HTTP/1.1"}));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(WithoutProxyLines(requests[i + 2].raw), requests[i].raw) << requests[i + 2].raw;
    EXPECT_EQ(requests[i + 2].Header("Proxy-Authorization"), "");
  }
}

TEST_F(HttpProxyTest, ALoginTheProxyAsksForComesFromTheAddressOrFromTheUserOncePerRun) {
  TinyProxy proxy(TinyProxyConfig{"user", "secret", {}});
  server.Route("/info", Reply::Ok("[General]"));
  struct Case {
    const char* name;
    std::string proxyUrl;
    std::deque<std::pair<std::string, std::string>> typed;  // what the user types when asked
    bool asked;
    bool passes;
  } cases[] = {
      {"none, the user cancels", proxy.Url(), {}, true, false},
      {"in the address", proxy.Url("user:secret"), {}, false, true},
      {"typed", proxy.Url(), {{"user", "secret"}}, true, true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetProxyLogin();
    fakeUi.proxyQuestions.clear();
    fakeUi.proxyLogins = c.typed;
    env.Set("http_proxy", c.proxyUrl);
    const std::size_t before = server.Requests().size();
    // Two clients, as a run has: the second neither asks again nor fails differently.
    for (int round = 0; round < 2; ++round) {
      std::string body;
      const HttpResult r = HttpClient(System()).Get(server.Url("/info"), body);
      if (c.passes) {
        EXPECT_TRUE(r) << r.reason;
        EXPECT_EQ(body, "[General]");
      } else {
        EXPECT_EQ(r.kind, HttpErrorKind::ProxyAuth) << r.reason;
        EXPECT_EQ(r.reason, "Der Proxy " + proxy.HostPort() + " verlangt eine Anmeldung");
        EXPECT_EQ(r.status, 407);
        EXPECT_EQ(body, "");
      }
    }
    EXPECT_EQ(fakeUi.proxyQuestions,
              c.asked ? std::vector<std::string>{proxy.HostPort()} : std::vector<std::string>{});
    EXPECT_EQ(server.Requests().size() - before, c.passes ? 2u : 0u);
  }
}

// A proxy that answers every request with 407, as a proxy does that turns a login down.
TEST_F(HttpProxyTest, ALoginTheProxyTurnsDownIsSaidSoAndNotAskedAgain) {
  LoopbackServer refusing;
  refusing.SetHandler([](const test::RecordedRequest&) {
    return Reply::Status(407, "no", {"Proxy-Authenticate: Basic realm=\"office\""});
  });
  const std::string name = refusing.HostPort();
  struct Case {
    const char* name;
    std::string proxyUrl;
    std::deque<std::pair<std::string, std::string>> typed;
    std::string reason;
    std::string authorization;  // what the last request offered the proxy
  } cases[] = {
      {"in the address", "http://user:wrong@" + name, {}, "Der Proxy " + name + " hat die Anmeldung abgelehnt",
       "Basic dXNlcjp3cm9uZw=="},
      {"typed", "http://" + name, {{"user", "wrong"}}, "Der Proxy " + name + " hat die Anmeldung abgelehnt",
       "Basic dXNlcjp3cm9uZw=="},
      {"cancelled", "http://" + name, {}, "Der Proxy " + name + " verlangt eine Anmeldung", ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetProxyLogin();
    fakeUi.proxyLogins = c.typed;
    fakeUi.proxyQuestions.clear();
    env.Set("http_proxy", c.proxyUrl);
    for (int round = 0; round < 2; ++round) {
      std::string body;
      const HttpResult r = HttpClient(System()).Get(server.Url("/info"), body);
      EXPECT_EQ(r.kind, HttpErrorKind::ProxyAuth);
      EXPECT_EQ(r.reason, c.reason);
      ASSERT_FALSE(refusing.Requests().empty());
      EXPECT_EQ(refusing.Requests().back().Header("Proxy-Authorization"), c.authorization);
    }
    EXPECT_EQ(fakeUi.proxyQuestions.size(), c.proxyUrl.find('@') == std::string::npos ? 1u : 0u);
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpProxyTest, AKnownLoginGoesAsBasicAtOnceAndAsTheMethodTheProxyAsksForAfter) {
  LoopbackServer digest;
  digest.SetHandler([](const test::RecordedRequest&) {
    return Reply::Status(407, "no", {"Proxy-Authenticate: Digest realm=\"office\", nonce=\"abc\", qop=\"auth\""});
  });
  env.Set("http_proxy", "http://user:secret@" + digest.HostPort());
  std::string body;
  const HttpResult r = HttpClient(System()).Get(server.Url("/info"), body);
  EXPECT_EQ(r.kind, HttpErrorKind::ProxyAuth);
  EXPECT_EQ(r.reason, "Der Proxy " + digest.HostPort() + " hat die Anmeldung abgelehnt");
  const auto requests = digest.Requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("Proxy-Authorization"), "Basic dXNlcjpzZWNyZXQ=");
  EXPECT_EQ(requests.back().Header("Proxy-Authorization").rfind("Digest username=\"user\"", 0), 0u)
      << requests.back().raw;
  for (const auto& q : requests) EXPECT_EQ(q.requestLine, "GET " + server.Url("/info") + " HTTP/1.1");
  EXPECT_TRUE(fakeUi.proxyQuestions.empty());
}

TEST_F(HttpProxyTest, AnUpdateDownloadsThroughAnAuthenticatingProxyByteForByte) {
  TinyProxy proxy(TinyProxyConfig{"user", "secret", {}});
  std::string content;
  for (unsigned i = 0; i < 300000; ++i) content += static_cast<char>((i * 7919u) % 251u);
  server.ServeFile("/release/big.bin", dir.Write("source.bin", content));
  env.Set("http_proxy", proxy.Url("user:secret"));
  HttpClient client(ProductHttpOptions(HttpUse::Download));
  const HttpResult r = DownloadInto(client, server.Url("/release/big.bin"), "big.bin",
                                    {content.size(), ""});
  ASSERT_TRUE(r) << r.reason;
  EXPECT_EQ(test::ReadFileBytes(dir.File("big.bin")), content);
  EXPECT_EQ(proxy.Requests(), std::vector<std::string>{"GET " + server.Url("/release/big.bin") + " HTTP/1.1"});
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].requestLine, "GET /release/big.bin HTTP/1.1");
}

TEST_F(HttpProxyTest, NoProxySendsTheRequestDirect) {
  TinyProxy proxy;
  server.Route("/info", Reply::Ok("[General]"));
  env.Set("http_proxy", proxy.Url());
  for (const char* noProxy : {"127.0.0.1", "localhost,127.0.0.0/8", "*"}) {
    SCOPED_TRACE(noProxy);
    env.Set("no_proxy", noProxy);
    std::string body;
    const HttpResult r = HttpClient(System()).Get(server.Url("/info"), body);
    ASSERT_TRUE(r) << r.reason;
    EXPECT_EQ(body, "[General]");
  }
  EXPECT_TRUE(proxy.Requests().empty());
  EXPECT_EQ(server.Requests().size(), 3u);
}

TEST_F(HttpProxyTest, AnUpperCaseHttpProxyIsNotTheUsers) {
  // A web server sets HTTP_PROXY from a request's "Proxy:" header for the programs it
  // starts; libcurl never takes it, and neither does the desktop's lookup.
  TinyProxy proxy;
  server.Route("/info", Reply::Ok("[General]"));
  env.Set("HTTP_PROXY", proxy.Url());
  std::string body;
  const HttpResult r = HttpClient(System()).Get(server.Url("/info"), body);
  ASSERT_TRUE(r) << r.reason;
  EXPECT_TRUE(proxy.Requests().empty());
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpProxyTest, ABareClientIgnoresTheSettings) {
  TinyProxy proxy;
  server.Route("/info", Reply::Ok("[General]"));
  env.Set("http_proxy", proxy.Url());
  std::string body;
  ASSERT_TRUE(HttpClient().Get(server.Url("/info"), body));
  EXPECT_TRUE(proxy.Requests().empty());
}

TEST_F(HttpProxyTest, AProxyThatCannotBeUsedIsNamedAndNothingIsSent) {
  test::RefusingPort refusing;
  const std::string refusingName = "127.0.0.1:" + std::to_string(refusing.Port());
  struct Case {
    std::string proxyUrl;
    HttpErrorKind kind;
    std::string reasonStart;
  } cases[] = {
      {"http://" + refusingName, HttpErrorKind::Refused, "Der Proxy " + refusingName + " ist nicht erreichbar ("},
      {"http://proxy.invalid:3128", HttpErrorKind::HostNotFound,
       "Der Proxy proxy.invalid:3128 wurde nicht gefunden ("},
      {"ftp://u:secret@127.0.0.1:21", HttpErrorKind::Other,
       "Die Proxy-Einstellung http_proxy (ftp://127.0.0.1:21) wird nicht unterstützt"},
      {"socks4://127.0.0.1:1080", HttpErrorKind::Other,
       "Die Proxy-Einstellung http_proxy (socks4://127.0.0.1:1080) wird nicht unterstützt"},
  };
  server.Route("/info", Reply::Ok("[General]"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxyUrl);
    env.Set("http_proxy", c.proxyUrl);
    std::string body;
    const HttpResult r = HttpClient(System()).Get(server.Url("/info"), body);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.reason.rfind(c.reasonStart, 0), 0u) << r.reason;
    EXPECT_EQ(r.reason.find("secret"), std::string::npos) << r.reason;
  }
  EXPECT_TRUE(server.Requests().empty()) << "no request went around a proxy the user set";
}

class HttpsProxyTest : public HttpProxyTest {
 protected:
  static void SetUpTestSuite() {
    certDir = new test::TempDir;
    certs = new test::TestCertificates(test::MakeTestCertificates(certDir->Path()));
  }
  static void TearDownTestSuite() {
    delete certs;
    delete certDir;
  }
  static test::TempDir* certDir;
  static test::TestCertificates* certs;

  LoopbackServer tlsServer{certs->server};
};

test::TempDir* HttpsProxyTest::certDir = nullptr;
test::TestCertificates* HttpsProxyTest::certs = nullptr;

TEST_F(HttpsProxyTest, GoesThroughConnectWithTheServersCertificateChecked) {
  TinyProxy proxy(TinyProxyConfig{"user", "secret", {tlsServer.Port()}});
  tlsServer.Route("/info", Reply::Ok("[General]"));
  tlsServer.Route("/file", Reply::Ok("content"));
  env.Set("https_proxy", proxy.Url("user:secret"));
  env.Set("http_proxy", "http://127.0.0.1:1");  // for http:// only: never used here

  {
    // Without the CA the server is refused as ever: the proxy changes no trust.
    std::string body;
    const HttpResult r = HttpClient(System()).Get(tlsServer.Url("/info"), body);
    EXPECT_EQ(r.kind, HttpErrorKind::Tls) << r.reason;
  }
  test::ScopedTrustedCa trust(certs->caFile);
  HttpClient client(System(true));
  std::string body;
  HttpResult r = client.Get(tlsServer.Url("/info"), body);
  ASSERT_TRUE(r) << r.reason;
  EXPECT_EQ(body, "[General]");
  EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK") << "the server's answer, not the proxy's to CONNECT";
  r = DownloadInto(client, tlsServer.Url("/file"), "file");
  ASSERT_TRUE(r) << r.reason;
  EXPECT_EQ(test::ReadFileBytes(dir.File("file")), "content");

  const std::string tunnel = "CONNECT " + tlsServer.HostPort() + " HTTP/1.1";
  const auto through = proxy.Requests();
  ASSERT_GE(through.size(), 2u);
  for (const std::string& line : through) EXPECT_EQ(line, tunnel);
  const auto requests = tlsServer.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Inside the tunnel the head is the client's alone, exactly as sent direct.
  EXPECT_EQ(requests[0].raw, "GET /info HTTP/1.1\r\nHost: " + tlsServer.HostPort() +
                                 "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\n"
                                 "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n");
}

TEST_F(HttpsProxyTest, ConnectWithoutLoginOrToAForbiddenPortNamesTheProxy) {
  test::ScopedTrustedCa trust(certs->caFile);
  tlsServer.Route("/info", Reply::Ok("[General]"));
  {
    TinyProxy proxy(TinyProxyConfig{"user", "secret", {tlsServer.Port()}});
    env.Set("https_proxy", proxy.Url());
    std::string body;
    const HttpResult r = HttpClient(System()).Get(tlsServer.Url("/info"), body);
    EXPECT_EQ(r.kind, HttpErrorKind::ProxyAuth);
    EXPECT_EQ(r.reason, "Der Proxy " + proxy.HostPort() + " verlangt eine Anmeldung");
    EXPECT_EQ(fakeUi.proxyQuestions, std::vector<std::string>{proxy.HostPort()});
  }
  {
    TinyProxy proxy;  // CONNECT to no port of ours
    env.Set("https_proxy", proxy.Url());
    std::string body;
    const HttpResult r = HttpClient(System()).Get(tlsServer.Url("/info"), body);
    EXPECT_EQ(r.kind, HttpErrorKind::Refused);
    EXPECT_EQ(r.reason.rfind("Der Proxy " + proxy.HostPort() + " hat die Verbindung zum Server abgelehnt (Antwort 403)", 0), 0u)
        << r.reason;
  }
  EXPECT_TRUE(tlsServer.Requests().empty());
}

}  // namespace
}  // namespace vel
