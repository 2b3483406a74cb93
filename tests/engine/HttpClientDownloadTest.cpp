// Download(): the download client's transfer into a file, with redirects and progress.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <stdexcept>

#include "engine/http/HttpClient.h"
#include "tests/engine/HttpBackendTexts.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

namespace vel {
namespace {

using test::LoopbackServer;
using test::ReadFileBytes;
using test::Reply;
using test::TempDir;

// Following redirects has to be switched on here; a client with default options reports the
// redirect itself as a failure, as a test below shows.
HttpOptions DownloadOptions() {
  HttpOptions o;
  o.followRedirects = true;
  o.maxRedirects = 14;
  return o;
}

// The fixed seed gives the same bytes on every run, so a failure can be repeated.
std::string RandomBytes(std::size_t n) {
  std::mt19937 gen(12345);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// An open target file in a temporary folder.
class Target {
 public:
  // The default flags create the file or empty it. A test can pass others, such as O_RDONLY, which
  // needs a file that already exists.
  explicit Target(const TempDir& dir, const std::string& name = "target.tmp", int flags = O_WRONLY | O_CREAT | O_TRUNC)
      : path_(dir.File(name)), fd_(::open(path_.c_str(), flags | O_CLOEXEC, 0600)) {}
  // The descriptor belongs to this class: Download() only borrows it, and the tests read the file
  // while it is still open.
  ~Target() { ::close(fd_); }
  int Fd() const { return fd_; }
  // Reads by path and not through the descriptor, which is write-only by default and stands at the
  // end of what was written.
  std::string Content() const { return ReadFileBytes(path_); }

 private:
  // Must stay declared before fd_: members are initialised in this order, and opening the file
  // uses the finished path.
  std::string path_;
  int fd_;
};

// The client is declared last and so destroyed first, while the server it may still be connected
// to exists. Targets are locals of the test body and are closed before the folder goes.
class HttpClientDownload : public ::testing::Test {
 protected:
  TempDir dir;
  LoopbackServer server;
  HttpClient client{DownloadOptions()};
};

TEST_F(HttpClientDownload, StreamsTheBodyIntoTheFile) {
  // The 17 bytes beyond 3 MiB leave a tail that fills no buffer of a round size, so a lost last
  // piece would show.
  const std::string content = RandomBytes(3 * 1024 * 1024 + 17);
  server.ServeFile("/files/big.bin", dir.Write("served.bin", content));
  Target target(dir);
  HttpResult r = client.Download(server.Url("/files/big.bin"), target.Fd());
  ASSERT_TRUE(r) << r.reason;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.bytes, content.size());
  EXPECT_TRUE(target.Content() == content);
}

TEST_F(HttpClientDownload, WritesTheBytesAsTheyCameWhateverModeTheFileWasOpenedIn) {
  // Without O_BINARY the C runtime on Windows would turn LF into CR LF and stop at ^Z.
  const std::string content = "line\nnext\r\n\x1a after\n";
  server.Queue(Reply::Ok(content));
  const std::string path = dir.File("text-mode.tmp");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  HttpResult r = client.Download(server.Url("/f"), fd);
  ::close(fd);
  ASSERT_TRUE(r) << r.reason;
  EXPECT_EQ(ReadFileBytes(path), content);
}

TEST_F(HttpClientDownload, SendsTheSameHeadersAsTheRequestClient) {
  server.Queue(Reply::Ok("x"));
  Target target(dir);
  client.Download(server.Url("/f?v=1"), target.Fd());
  ASSERT_EQ(server.Requests().size(), 1u);
  // The raw request is compared as a whole, so the order of the headers, their spelling and the
  // query string all count, and an additional header fails the test.
  EXPECT_EQ(server.Requests()[0].raw,
            "GET /f?v=1 HTTP/1.1\r\nHost: " + server.HostPort() +
                "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\n"
                "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n" +
                test::BackendExtraHeaders() + "\r\n");
}

// A chain of n redirects, /r0 -> /r1 -> ... -> /r<n> which answers "final". Each
// redirect carries a body that must not reach the file.
void ChainOf(LoopbackServer& server, int n) {
  // With n = 2, /r0 leads to /r1, /r1 to /r2, and /r2 answers "final": n redirects, n + 1
  // requests.
  for (int i = 0; i < n; ++i)
    server.Route("/r" + std::to_string(i),
                 Reply::Status(302, "redirect body", {"Location: /r" + std::to_string(i + 1)}));
  server.Route("/r" + std::to_string(n), Reply::Ok("final"));
}

TEST_F(HttpClientDownload, FollowsFourteenRedirects) {
  ChainOf(server, 14);
  Target target(dir);
  HttpResult r = client.Download(server.Url("/r0"), target.Fd());
  ASSERT_TRUE(r) << r.reason;
  EXPECT_FALSE(r.redirectLimit);
  EXPECT_EQ(target.Content(), "final");
  // Fourteen redirects, /r0 to /r13, and the final answer from /r14.
  EXPECT_EQ(server.Requests().size(), 15u);
  EXPECT_EQ(server.ConnectionCount(), 1u) << "the chain stays on one connection";
}

// One more than the limit. /r14 now answers with a redirect too, so the count is again 15
// requests, but none of them brought the content.
TEST_F(HttpClientDownload, FifteenRedirectsFailWithoutContent) {
  ChainOf(server, 15);
  Target target(dir);
  HttpResult r = client.Download(server.Url("/r0"), target.Fd());
  EXPECT_FALSE(r);
  EXPECT_TRUE(r.redirectLimit);
  EXPECT_EQ(r.kind, HttpErrorKind::TooManyRedirects);
  EXPECT_EQ(r.reason, "Zu viele Weiterleitungen (mehr als 14)");
  // The result keeps the status line of the last answer received, which is the redirect that went
  // over the limit.
  EXPECT_EQ(r.statusLine, "HTTP/1.1 302 Found");
  EXPECT_EQ(target.Content(), "");
  EXPECT_EQ(server.Requests().size(), 15u) << "the fifteenth Location is not asked for";
}

// The second server listens at an address of its own, so a Host header carried over from the first
// request would be noticed.
TEST_F(HttpClientDownload, RedirectToAnotherServerCarriesThatServersHost) {
  LoopbackServer other;
  other.Queue(Reply::Ok("from the other"));
  server.Queue(Reply::Redirect(other.Url("/moved?x=1"), 301));
  Target target(dir);
  HttpResult r = client.Download(server.Url("/start"), target.Fd());
  ASSERT_TRUE(r) << r.reason;
  EXPECT_EQ(target.Content(), "from the other");
  ASSERT_EQ(other.Requests().size(), 1u);
  EXPECT_EQ(other.Requests()[0].requestLine, "GET /moved?x=1 HTTP/1.1");
  EXPECT_EQ(other.Requests()[0].Header("Host"), other.HostPort());
}

TEST_F(HttpClientDownload, RedirectToAnotherSchemeIsRefused) {
  // A client that followed this would copy a local file into the target, so the target must stay
  // empty.
  server.Queue(Reply::Redirect("file:///etc/hostname"));
  Target target(dir);
  HttpResult r = client.Download(server.Url("/start"), target.Fd());
  EXPECT_FALSE(r);
  EXPECT_EQ(target.Content(), "");
}

TEST_F(HttpClientDownload, WithoutFollowingARedirectIsAFailure) {
  HttpClient plain;  // default options
  server.Queue(Reply::Redirect("/elsewhere", 307));
  Target target(dir);
  HttpResult r = plain.Download(server.Url("/start"), target.Fd());
  EXPECT_FALSE(r);
  // Tells a redirect that was not followed from a chain that grew too long; both are failures that
  // end on a 3xx answer.
  EXPECT_FALSE(r.redirectLimit);
  EXPECT_EQ(r.reason, "HTTP/1.1 307 Temporary Redirect");
}

TEST_F(HttpClientDownload, ShortBodyIsAFailure) {
  // Announces 1000 bytes and sends the 9 of "only this". One backend's detail names the 991 still
  // missing, the other the 9 that came.
  server.Queue(Reply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly this"));
  Target target(dir);
  HttpResult r = client.Download(server.Url("/f"), target.Fd());
  EXPECT_FALSE(r);
  EXPECT_EQ(r.kind, HttpErrorKind::CutShort);
  EXPECT_EQ(r.reason,
            "Die Übertragung wurde vorzeitig beendet, die Antwort ist unvollständig (" +
                test::Detail("transfer closed with 991 bytes remaining to read",
                             "connection closed after 9 of 1000 bytes") +
                ")");
  EXPECT_EQ(target.Content(), "only this") << "what arrived stays; the caller owns the file";
}

TEST_F(HttpClientDownload, CutChunkedBodyIsAFailure) {
  if (!test::kSeesCutChunkedBodies) GTEST_SKIP() << "this backend cannot see a chunked body cut short";
  // The single chunk is complete in itself; only the missing "0" chunk shows that the body was
  // cut.
  server.Queue(Reply::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n"));
  Target target(dir);
  HttpResult r = client.Download(server.Url("/f"), target.Fd());
  EXPECT_FALSE(r);
  EXPECT_EQ(r.kind, HttpErrorKind::CutShort);
}

TEST_F(HttpClientDownload, NotFoundIsAFailureWithTheStatusLineAndWritesNothing) {
  server.Queue(Reply::Status(404, "<html>missing</html>"));
  Target target(dir);
  HttpResult r = client.Download(server.Url("/f"), target.Fd());
  EXPECT_FALSE(r);
  EXPECT_EQ(r.reason, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(r.status, 404);
  // The error page is a body as well, but must not end up in the file.
  EXPECT_EQ(target.Content(), "");
}

TEST_F(HttpClientDownload, AFileThatCannotBeWrittenIsAFailure) {
  server.Queue(Reply::Ok("data"));
  // The file has to exist first, since O_RDONLY creates nothing. The descriptor is then valid, and
  // the failure appears only when the first bytes are written to it.
  dir.Write("readonly.tmp", "");
  Target target(dir, "readonly.tmp", O_RDONLY);
  HttpResult r = client.Download(server.Url("/f"), target.Fd());
  EXPECT_FALSE(r);
  EXPECT_EQ(r.kind, HttpErrorKind::Write);
  EXPECT_EQ(r.reason, "Die empfangenen Daten können nicht in die Datei geschrieben werden (Bad file descriptor)");
}

TEST_F(HttpClientDownload, ConsecutiveDownloadsReuseTheConnection) {
  server.ServeFile("/a", dir.Write("a", RandomBytes(100000)));
  server.ServeFile("/b", dir.Write("b", "second"));
  Target first(dir, "1.tmp"), second(dir, "2.tmp");
  ASSERT_TRUE(client.Download(server.Url("/a"), first.Fd()));
  ASSERT_TRUE(client.Download(server.Url("/b"), second.Fd()));
  EXPECT_EQ(second.Content(), "second");
  EXPECT_EQ(server.Requests().size(), 2u);
  // The first body must be read to its end for the connection to be free for the second request.
  EXPECT_EQ(server.ConnectionCount(), 1u);
}

// What the progress callbacks reported.
struct Progress {
  // One entry per call: the announced total of each transfer, and the bytes received so far, as a
  // running sum and not as increments.
  std::vector<std::int64_t> begins;
  std::vector<std::int64_t> works;
  // The callbacks keep a pointer to this object, while the client belongs to the fixture and
  // outlives it. No transfer may run on the client once the Progress is gone.
  void Attach(HttpClient& c) {
    c.onWorkBegin = [this](std::int64_t total) { begins.push_back(total); };
    c.onWork = [this](std::int64_t count) { works.push_back(count); };
  }
};

TEST_F(HttpClientDownload, ProgressBeginsWithTheLengthAndEndsWithTheSize) {
  const std::string content = RandomBytes(8 * 1024 * 1024);
  server.ServeFile("/big", dir.Write("big", content));
  ChainOf(server, 2);  // the redirects' answers announce nothing
  // Gives /r2 a new answer in place of "final", so it must come after ChainOf. The path is now
  // /r0, /r1, /r2, /big.
  server.Route("/r2", Reply::Redirect("/big"));
  Progress progress;
  progress.Attach(client);
  Target target(dir);
  ASSERT_TRUE(client.Download(server.Url("/r0"), target.Fd()));

  // Four answers arrive, but only the one whose body goes into the file may announce a length.
  EXPECT_EQ(progress.begins, std::vector<std::int64_t>{static_cast<std::int64_t>(content.size())});
  ASSERT_FALSE(progress.works.empty());
  // The last report must come even when the pacing interval has not yet run out, or the display
  // would stop short of the full size.
  EXPECT_EQ(progress.works.back(), static_cast<std::int64_t>(content.size()));
  EXPECT_TRUE(std::is_sorted(progress.works.begin(), progress.works.end()));
  // Paced, not once per buffer: far fewer calls than 64 KiB pieces.
  EXPECT_LT(progress.works.size(), content.size() / (64 * 1024));
}

TEST_F(HttpClientDownload, ProgressIsPacedWhileTheBodyTrickles) {
  // 40 small pieces, 5 ms apart: unpaced, every piece would be reported.
  std::vector<std::string> pieces(40, std::string(100, 'p'));
  server.Queue(Reply::Slow(pieces, std::chrono::milliseconds(5)));
  Progress progress;
  progress.Attach(client);
  Target target(dir);
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.Download(server.Url("/slow"), target.Fd()));
  auto elapsed = std::chrono::steady_clock::now() - start;

  // At most one report per 50 ms of transfer, plus the last one.
  const auto allowed = static_cast<std::size_t>(elapsed / std::chrono::milliseconds(50)) + 1;
  // The 40 pieces take about 200 ms, which allows 200 / 50 + 1 = 5 reports instead of 40. The
  // allowance is worked out from the measured time, so a slow machine does not fail the test.
  EXPECT_LE(progress.works.size(), allowed) << "in " << elapsed / std::chrono::milliseconds(1) << " ms";
  EXPECT_EQ(progress.works.back(), 4000);
  EXPECT_EQ(target.Content().size(), 4000u);
}

TEST_F(HttpClientDownload, ProgressOfAnUnknownLengthBeginsWithZero) {
  // Neither answer carries a Content-Length: the first ends with its "0" chunk after 3 + 2 bytes,
  // the second when the connection closes after 11. The total is then reported as 0, meaning
  // unknown.
  server.Queue(Reply::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", false));
  server.Queue(Reply::Raw("HTTP/1.1 200 OK\r\n\r\nuntil close"));
  Progress progress;
  progress.Attach(client);
  Target a(dir, "a.tmp"), b(dir, "b.tmp");
  ASSERT_TRUE(client.Download(server.Url("/chunked"), a.Fd()));
  EXPECT_EQ(progress.begins, std::vector<std::int64_t>{0});
  ASSERT_FALSE(progress.works.empty());
  EXPECT_EQ(progress.works.back(), 5);
  ASSERT_TRUE(client.Download(server.Url("/close"), b.Fd()));
  // Each download announces its own beginning, and the running count starts again: 11 at the end,
  // not 16.
  EXPECT_EQ(progress.begins, (std::vector<std::int64_t>{0, 0}));
  EXPECT_EQ(progress.works.back(), 11);
  EXPECT_EQ(a.Content(), "abcde");
  EXPECT_EQ(b.Content(), "until close");
}

TEST_F(HttpClientDownload, NoProgressForAFailedAnswer) {
  server.Queue(Reply::Status(500, "oops"));
  Progress progress;
  progress.Attach(client);
  Target target(dir);
  EXPECT_FALSE(client.Download(server.Url("/f"), target.Fd()));
  EXPECT_TRUE(progress.begins.empty());
  EXPECT_TRUE(progress.works.empty());
}

TEST_F(HttpClientDownload, AnExceptionFromTheProgressCallbackEndsTheTransfer) {
  server.ServeFile("/big", dir.Write("big", RandomBytes(4 * 1024 * 1024)));
  client.onWorkBegin = [](std::int64_t) { throw std::runtime_error("window closed"); };
  Target target(dir);
  // The inner handler checks the text and throws the same exception on, so that EXPECT_THROW can
  // check the type. Download() must let it through unchanged and not turn it into a failed result.
  EXPECT_THROW(
      {
        try {
          client.Download(server.Url("/big"), target.Fd());
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "window closed");
          throw;
        }
      },
      std::runtime_error);
  // The client stays usable.
  client.onWorkBegin = nullptr;
  // With the throwing callback removed, the client must work again; leftover bytes of the
  // broken-off 4 MiB body must not be taken for this answer.
  server.Queue(Reply::Ok("after"));
  Target next(dir, "next.tmp");
  EXPECT_TRUE(client.Download(server.Url("/next"), next.Fd()));
  EXPECT_EQ(next.Content(), "after");
}

}  // namespace
}  // namespace vel
