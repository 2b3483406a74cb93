// DownloadMany's round trips: against an HTTP/2 server over TLS (nginx with a test CA)
// many files share one connection as streams; against an HTTP/1.1 server over TLS they
// use at most kParallelDownloads connections. Skipped where nginx is not installed.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "engine/http/HttpClient.h"
#include "tests/engine/HttpTestSettings.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificates.h"

// Counts connections to show how DownloadMany spreads many files over them. The fixture makes the
// test certificates, and its FetchAll() downloads n files in one DownloadMany call and compares
// their contents. The HTTP/2 test starts an Nginx process and reads connection number and protocol
// back from its access log; the HTTP/1.1 test asks the LoopbackServer for its count. Site files or
// routes must be in place before FetchAll() runs, and the site folder has to outlive the Nginx
// object, which keeps a reference to it.
extern char** environ;

namespace vel {
namespace {

using namespace std::chrono_literals;

// Absolute because posix_spawn, unlike posix_spawnp, does not search PATH.
const char* const kNginx = "/usr/sbin/nginx";

// Binds to port 0, which a{} leaves in sin_port, so the kernel picks an unused port; getsockname
// then tells which. The socket is closed so that nginx can bind the number itself.
std::uint16_t FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(s);
  return ntohs(a.sin_port);
}

// True as soon as something listens on the port. It connects and closes without sending a request,
// so it adds no line to the access log that the HTTP/2 test counts.
bool Accepts(std::uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// nginx in the foreground on a loopback port, serving a folder over HTTPS with HTTP/2,
// logging each request's connection number and protocol.
class Nginx {
 public:
  Nginx(const test::TempDir& dir, const test::TlsIdentity& tls) : dir_(dir), port_(FreePort()) {
    std::ofstream conf(dir.File("nginx.conf"));
    // With daemon and master_process off, nginx stays in the one spawned process, so pid_ is the
    // server itself and the destructor's signal reaches it. The order in log_format matters: the
    // test reads the first word as the connection and the second as the protocol.
    conf << "daemon off; master_process off; worker_processes 1; pid " << dir.File("nginx.pid") << ";\n"
         << "error_log " << dir.File("error.log") << ";\n"
         << "events { worker_connections 256; }\n"
         << "http {\n"
         << "  log_format conn '$connection $server_protocol $request_uri';\n"
         << "  access_log " << dir.File("access.log") << " conn;\n"
         << "  client_body_temp_path " << dir.File("tmp") << ";\n"
         << "  proxy_temp_path " << dir.File("tmp") << "; fastcgi_temp_path " << dir.File("tmp") << ";\n"
         << "  uwsgi_temp_path " << dir.File("tmp") << "; scgi_temp_path " << dir.File("tmp") << ";\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << port_ << " ssl http2;\n"
         << "    ssl_certificate " << tls.certFile << "; ssl_certificate_key " << tls.keyFile << ";\n"
         << "    root " << dir.File("www") << ";\n"
         << "  }\n"
         << "}\n";
    // Flushes the text to the file before nginx reads it.
    conf.close();
    // Named strings, since argv holds bare pointers into them until the process is spawned.
    const std::string confPath = dir.File("nginx.conf");
    const std::string prefix = dir.Path();
    char* argv[] = {const_cast<char*>(kNginx), const_cast<char*>("-p"), const_cast<char*>(prefix.c_str()),
                    const_cast<char*>("-c"), const_cast<char*>(confPath.c_str()), nullptr};
    // posix_spawn returns an error number, so anything but 0 is a failure. pid_ = 0 then ends the
    // wait loop at once, makes Running() false and leaves the destructor nothing to stop.
    if (posix_spawn(&pid_, kNginx, nullptr, nullptr, argv, environ) != 0) pid_ = 0;
    // Waits about 100 x 50 ms = 5 s at most for the port to answer. If nginx exits early, for
    // instance over its configuration, the loop runs out and Running() returns false.
    for (int i = 0; i < 100 && pid_ && !Accepts(port_); ++i) std::this_thread::sleep_for(50ms);
  }
  // Waiting after SIGTERM reaps the child and makes sure it no longer uses the site folder when
  // that is removed.
  ~Nginx() {
    if (!pid_) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool Running() const { return pid_ && Accepts(port_); }
  std::string Url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  // The access log's lines: connection number, protocol, path.
  std::vector<std::string> Log() const {
    std::ifstream in(dir_.File("access.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  const test::TempDir& dir_;
  std::uint16_t port_;
  pid_t pid_ = 0;
};

class HttpRoundTrips : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so no certificates are made and the test body does not run.
    if (::access(kNginx, X_OK) != 0) GTEST_SKIP() << "nginx is not installed";
    certs = test::MakeTestCertificates(certDir.Path());
  }

  // n files of a few KiB, fetched at once; their contents checked.
  void FetchAll(const std::function<std::string(std::size_t)>& url, std::size_t n) {
    std::vector<DownloadJob> jobs;
    std::vector<int> fds;
    for (std::size_t i = 0; i < n; ++i) {
      fds.push_back(::open(dir.File("t" + std::to_string(i)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
      jobs.push_back(DownloadJob{url(i), fds.back(), {Content(i).size(), ""}, 0, ""});
    }
    // Has to exist while DownloadMany runs, because the servers identify themselves with
    // certificates of the test CA.
    test::ScopedTrustedCa trust(certs.caFile);
    HttpOptions options;
    options.followRedirects = true;
    HttpClient client(options);
    const std::vector<HttpResult> results = client.DownloadMany(jobs, {});
    // Opened here, so closed here: after the batch is done and before the files are read back by
    // name.
    for (int fd : fds) ::close(fd);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_TRUE(results[i]) << i << ": " << results[i].reason;
      EXPECT_EQ(test::ReadFileBytes(dir.File("t" + std::to_string(i))), Content(i));
    }
  }

  // Each length is different, so files swapped between streams are noticed even where the letter
  // repeats: 0 gives 4096 times 'A', 26 gives 4122 times 'A'.
  static std::string Content(std::size_t i) { return std::string(4096 + i, static_cast<char>('A' + i % 26)); }

  test::TempDir certDir;
  test::TestCertificates certs;
  test::TempDir dir;
};

TEST_F(HttpRoundTrips, OverHttp2ManyFilesShareOneConnection) {
  test::TempDir site;
  constexpr std::size_t kFiles = 100;
  for (std::size_t i = 0; i < kFiles; ++i) site.Write("www/f" + std::to_string(i), Content(i));
  Nginx nginx(site, certs.server);
  ASSERT_TRUE(nginx.Running()) << "nginx did not start";
  FetchAll([&](std::size_t i) { return nginx.Url("/f" + std::to_string(i)); }, kFiles);
  const std::vector<std::string> log = nginx.Log();
  // Exactly one line per file, so a repeated request would show as well.
  ASSERT_EQ(log.size(), kFiles);
  std::set<std::string> connections;
  for (const std::string& line : log) {
    std::istringstream words(line);
    std::string connection, protocol;
    words >> connection >> protocol;
    connections.insert(connection);
    EXPECT_EQ(protocol, "HTTP/2.0") << line;
  }
  EXPECT_EQ(connections.size(), 1u);
}

TEST_F(HttpRoundTrips, OverHttp1AtMostTheParallelConnections) {
  constexpr std::size_t kFiles = 60;
  test::LoopbackServer server(certs.server);
  // Replies are bound to paths instead of queued, as parallel requests arrive in no fixed order.
  for (std::size_t i = 0; i < kFiles; ++i) server.Route("/f" + std::to_string(i), test::Reply::Ok(Content(i)));
  FetchAll([&](std::size_t i) { return server.Url("/f" + std::to_string(i)); }, kFiles);
  EXPECT_LE(server.ConnectionCount(), static_cast<std::size_t>(kParallelDownloads));
  // The last 8 characters of a request line are its protocol version.
  for (const test::RecordedRequest& r : server.Requests()) EXPECT_EQ(r.requestLine.substr(r.requestLine.size() - 8), "HTTP/1.1");
}

}  // namespace
}  // namespace vel
