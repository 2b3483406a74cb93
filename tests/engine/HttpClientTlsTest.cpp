// HTTPS on loopback with a CA and a server certificate made for the test by the openssl
// tool: trusted only through that CA, and never left for plain HTTP.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/http/HttpClient.h"
#include "engine/TUpdate.h"
#include "platform/fake/FakePlatform.h"
#include "tests/engine/HttpTestSettings.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificates.h"

namespace vel {
namespace {

using test::LoopbackServer;
using test::Reply;

class HttpsTest : public ::testing::Test {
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

  test::TempDir dir;
  LoopbackServer server{certs->server};

  HttpResult DownloadInto(HttpClient& client, const std::string& url, const std::string& name) {
    const int fd = ::open(dir.File(name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    HttpResult r = client.Download(url, fd);
    ::close(fd);
    return r;
  }
};

test::TempDir* HttpsTest::certDir = nullptr;
test::TestCertificates* HttpsTest::certs = nullptr;

TEST_F(HttpsTest, AcceptedWithTheCa) {
  test::ScopedTrustedCa trust(certs->caFile);
  server.Route("/info", Reply::Ok("[General]"));
  server.Route("/file", Reply::Ok("content"));
  std::string body;
  HttpClient client(HttpOptions{true, 14});
  HttpResult r = client.Get(server.Url("/info"), body);
  ASSERT_TRUE(r) << r.reason;
  EXPECT_EQ(body, "[General]");
  r = DownloadInto(client, server.Url("/file"), "file");
  ASSERT_TRUE(r) << r.reason;
  EXPECT_EQ(test::ReadFileBytes(dir.File("file")), "content");
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(server.Requests()[0].raw,
            "GET /info HTTP/1.1\r\nHost: " + server.HostPort() +
                "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\n"
                "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n");
  EXPECT_EQ(server.ConnectionCount(), 1u) << "one TLS connection for both";
}

TEST_F(HttpsTest, RefusedWithoutTheCa) {
  server.Route("/info", Reply::Ok("[General]"));
  std::string body;
  HttpResult r = HttpClient().Get(server.Url("/info"), body);
  EXPECT_FALSE(r);
  EXPECT_EQ(r.kind, HttpErrorKind::Tls);
  EXPECT_EQ(r.reason.rfind("Keine sichere Verbindung zum Server möglich (", 0), 0u) << r.reason;
  EXPECT_EQ(body, "");
  EXPECT_TRUE(server.Requests().empty()) << "no request goes to a server that could not prove who it is";
}

TEST_F(HttpsTest, RefusedForACertificateOfAnotherName) {
  // Signed by the trusted CA, but for another server.
  test::TempDir otherDir;
  test::TestCertificates other = test::MakeTestCertificates(otherDir.Path(), "DNS:updates.example.com");
  LoopbackServer impostor(other.server);
  test::ScopedTrustedCa trust(other.caFile);
  std::string body;
  HttpResult r = HttpClient().Get(impostor.Url("/info"), body);
  EXPECT_FALSE(r);
  EXPECT_EQ(r.kind, HttpErrorKind::Tls) << r.reason;
  EXPECT_TRUE(impostor.Requests().empty());
}

TEST_F(HttpsTest, RedirectToPlainHttpIsRefused) {
  test::ScopedTrustedCa trust(certs->caFile);
  LoopbackServer plain;
  plain.Route("/file", Reply::Ok("in the clear"));
  server.Route("/file", Reply::Redirect(plain.Url("/file")));
  HttpClient client(HttpOptions{true, 14});
  HttpResult r = DownloadInto(client, server.Url("/file"), "file");
  EXPECT_FALSE(r);
  EXPECT_EQ(r.kind, HttpErrorKind::InsecureRedirect);
  EXPECT_EQ(r.reason,
            "Weiterleitung von einer verschlüsselten (https) auf eine unverschlüsselte Adresse abgelehnt (" +
                plain.Url("/file") + ")");
  EXPECT_TRUE(plain.Requests().empty());
  EXPECT_EQ(test::ReadFileBytes(dir.File("file")), "");
}

TEST_F(HttpsTest, RedirectsBetweenHttpsAndFromHttpAreFollowed) {
  test::ScopedTrustedCa trust(certs->caFile);
  LoopbackServer plain;
  plain.Route("/start", Reply::Redirect(server.Url("/moved")));
  server.Route("/moved", Reply::Redirect("/file"));
  server.Route("/file", Reply::Ok("content"));
  HttpClient client(HttpOptions{true, 14});
  HttpResult r = DownloadInto(client, plain.Url("/start"), "file");
  ASSERT_TRUE(r) << r.reason;
  EXPECT_EQ(test::ReadFileBytes(dir.File("file")), "content");
}

// The engine asks an update server whose address names https.
class HttpsEngineTest : public HttpsTest {
 protected:
  struct Platform : FakePlatform {
    std::string tempDir;
    std::string TempDirectory() override { return tempDir; }
  } fake;
  ScopedPlatform scope{fake};
  const std::string hostBefore = UpdateServerHost();

  void SetUp() override {
    ResetUpdateState();
    fake.tempDir = dir.Path();
    fake.versions["/opt/vellumark/Vellumark"] = FileVersion{{1, 0, 0, 0}};
    SetUpdateServerHost("https://" + server.HostPort());
    server.Route("/update/update.php", Reply::Ok("[General]\r\nCurrentVersion=2.0.0.0\r\n"));
  }
  void TearDown() override {
    SetUpdateServerHost(hostBefore);
    ResetUpdateState();
  }
};

TEST_F(HttpsEngineTest, LoadsTheUpdateInformationOverHttps) {
  test::ScopedTrustedCa trust(certs->caFile);
  TUpdate engine;
  ASSERT_TRUE(engine.LoadUpdateInformation("/opt/vellumark/Vellumark")) << engine.GetErrorText();
  EXPECT_EQ(engine.GetNewVersion(), "2.0.0.0");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].path, "/update/update.php");
}

TEST_F(HttpsEngineTest, AnUntrustedServerIsAFailedRequest) {
  TUpdate engine;
  EXPECT_FALSE(engine.LoadUpdateInformation("/opt/vellumark/Vellumark"));
  EXPECT_EQ(engine.GetErrorText().rfind("Keine sichere Verbindung zum Server möglich (", 0), 0u)
      << engine.GetErrorText();
}

}  // namespace
}  // namespace vel
