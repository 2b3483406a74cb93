// The German texts of the failures users meet, each brought about for real: a refused
// port, a name that does not resolve, a silent server, a certificate nobody trusts, an
// endless redirect chain, a body cut short. The backend's own text follows in parentheses.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engine/http/HttpClient.h"
#include "tests/engine/HttpBackendTexts.h"
#include "tests/engine/HttpTestSettings.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

using test::LoopbackServer;
using test::Reply;

// What a case sets up and keeps alive until the request is done.
struct Scene {
  std::string url;
  std::vector<std::shared_ptr<void>> keep;
};

struct MessageCase {
  const char* name;
  std::function<Scene()> make;
  HttpErrorKind kind;
  std::string start;   // the German text the error begins with
  std::string detail;  // part of the backend's text in the parentheses; "" when none
};

std::ostream& operator<<(std::ostream& os, const MessageCase& c) { return os << c.name; }

// A server that answers every request with reply, kept alive by the scene.
Scene Serving(Reply reply) {
  auto server = std::make_shared<LoopbackServer>();
  server->SetHandler([reply](const test::RecordedRequest&) { return reply; });
  return Scene{server->Url("/f"), {server}};
}

class HttpMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(HttpMessageTest, GermanWithTheDetailInParentheses) {
  const MessageCase& c = GetParam();
  if (test::kWinHttp && c.kind == HttpErrorKind::Tls) GTEST_SKIP() << "the Windows tests' loopback server has no TLS";
  test::ScopedStallLimit stall(std::chrono::milliseconds(300));
  Scene scene = c.make();
  for (bool download : {false, true}) {
    HttpClient client(HttpOptions{true, 14});
    HttpResult r;
    std::string body;
    test::TempDir dir;
    if (download) {
      const int fd = ::open(dir.File("t").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      r = client.Download(scene.url, fd);
      ::close(fd);
    } else {
      r = client.Get(scene.url, body);
    }
    SCOPED_TRACE(download ? "Download" : "Get");
    EXPECT_FALSE(r);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.reason.rfind(c.start, 0), 0u) << r.reason;
    if (!c.detail.empty()) {
      EXPECT_NE(r.reason.find(" (" ), std::string::npos) << r.reason;
      EXPECT_NE(r.reason.find(c.detail), std::string::npos) << r.reason;
      EXPECT_EQ(r.reason.back(), ')') << r.reason;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, HttpMessageTest,
    ::testing::Values(
        MessageCase{"connection refused",
                    [] {
                      auto port = std::make_shared<test::RefusingPort>();
                      return Scene{"http://127.0.0.1:" + std::to_string(port->Port()) + "/f", {port}};
                    },
                    HttpErrorKind::Refused, "Keine Verbindung zum Server möglich (",
                    test::Detail("Failed to connect to 127.0.0.1", "ERROR_WINHTTP_CANNOT_CONNECT, 127.0.0.1 port")},
        MessageCase{"host not found", [] { return Scene{"http://updates.nowhere.invalid/f", {}}; },
                    HttpErrorKind::HostNotFound, "Der Server wurde nicht gefunden (",
                    test::Detail("Could not resolve host: updates.nowhere.invalid",
                                 "ERROR_WINHTTP_NAME_NOT_RESOLVED, updates.nowhere.invalid port 80")},
        // Silent for far longer than the limit, then a whole answer.
        MessageCase{"nothing said after connecting",
                    [] { return Serving(Reply::Stall("", test::kStalledServerSilence, Reply::Ok("spät").head)); },
                    HttpErrorKind::Stalled, "Zeitüberschreitung: Der Server hat 0,3 Sekunden lang keine Daten gesendet",
                    ""},
        MessageCase{"stalled in the body",
                    [] {
                      return Serving(Reply::Stall("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
                                                  test::kStalledServerSilence, "defghij"));
                    },
                    HttpErrorKind::Stalled, "Zeitüberschreitung: Der Server hat 0,3 Sekunden lang keine Daten gesendet",
                    ""},
        MessageCase{"certificate not trusted",
                    [] {
                      auto dir = std::make_shared<test::TempDir>();
                      auto server = std::make_shared<LoopbackServer>(test::MakeTestCertificates(dir->Path()).server);
                      return Scene{server->Url("/f"), {server, dir}};
                    },
                    HttpErrorKind::Tls, "Keine sichere Verbindung zum Server möglich (", "certificate"},
        MessageCase{"too many redirects", [] { return Serving(Reply::Redirect("/again")); },
                    HttpErrorKind::TooManyRedirects, "Zu viele Weiterleitungen (mehr als 14)", ""},
        MessageCase{"body cut short",
                    [] { return Serving(Reply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc")); },
                    HttpErrorKind::CutShort, "Die Übertragung wurde vorzeitig beendet, die Antwort ist unvollständig (",
                    test::Detail("7 bytes remaining", "after 3 of 10 bytes")},
        MessageCase{"connection closed without an answer", [] { return Serving(Reply::Raw("")); },
                    HttpErrorKind::ConnectionLost, "Die Verbindung zum Server wurde unterbrochen (",
                    test::Detail("Empty reply from server", "WINHTTP")}),
    vel::test::ByLabel());

}  // namespace
}  // namespace vel
