// DownloadMany's resumption: a download whose connection drops, or whose server fails
// passingly, goes on with Range and If-Range from where it stopped, and fetches only
// the lost bytes again; everything else ends it as a plain download would.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <random>

#include "engine/crypto/Sha256.h"
#include "engine/http/HttpClient.h"
#include "tests/engine/HttpBackendTexts.h"
#include "tests/support/CaseName.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

namespace vel {
namespace {

using test::LoopbackServer;
using test::RecordedRequest;
using test::Reply;

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// What the file server does with one request; requests beyond the script are served
// normally.
struct Action {
  enum Kind { Normal, Cut, Fail, IgnoreRange, Change } kind = Normal;
  double cutAt = 0;            // Cut: the share of this answer's body sent before closing
  int status = 0;              // Fail: the status sent instead
  std::string changedContent;  // Change: the file is this from now on, with another ETag
};

Action CutAt(double share) { return Action{Action::Cut, share, 0, {}}; }
Action FailWith(int status) { return Action{Action::Fail, 0, status, {}}; }
Action Ignoring() { return Action{Action::IgnoreRange, 0, 0, {}}; }
Action ChangedTo(std::string content) { return Action{Action::Change, 0, 0, std::move(content)}; }

// A file served with ranges (206 for "bytes=N-" when If-Range matches the ETag, or
// there is none), and the body bytes it sent in all.
class RangeFile {
 public:
  RangeFile(LoopbackServer& server, std::string content, std::string etag, std::vector<Action> script)
      : content_(std::move(content)), etag_(std::move(etag)), script_(script.begin(), script.end()) {
    server.SetHandler([this](const RecordedRequest& r) { return Answer(r); });
  }

  std::uint64_t BodyBytesSent() const { return sent_; }

 private:
  Reply Answer(const RecordedRequest& request) {
    std::lock_guard<std::mutex> lock(mu_);
    Action action;
    if (!script_.empty()) {
      action = script_.front();
      script_.pop_front();
    }
    if (action.kind == Action::Fail) return Reply::Status(action.status, "try later");
    if (action.kind == Action::Change) {
      content_ = action.changedContent;
      etag_ = "\"changed\"";
    }
    std::size_t from = 0;
    const std::string range = request.Header("Range");
    const std::string ifRange = request.Header("If-Range");
    const bool ranged = !range.empty() && action.kind != Action::IgnoreRange && (ifRange.empty() || ifRange == etag_);
    if (ranged) from = std::stoul(range.substr(range.find('=') + 1));
    std::string body = content_.substr(from);
    std::string head = ranged ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                                    std::to_string(content_.size() - 1) + "/" + std::to_string(content_.size()) +
                                    "\r\n"
                              : "HTTP/1.1 200 OK\r\n";
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (!etag_.empty()) head += "ETag: " + etag_ + "\r\n";
    head += "\r\n";
    const bool cut = action.kind == Action::Cut;
    if (cut) body.resize(static_cast<std::size_t>(body.size() * action.cutAt));
    sent_ += body.size();
    return Reply::Raw(head + body, cut);
  }

  std::mutex mu_;
  std::string content_;
  std::string etag_;
  std::deque<Action> script_;
  std::atomic<std::uint64_t> sent_{0};
};

HttpOptions DownloadOptions() {
  HttpOptions o;
  o.followRedirects = true;
  return o;
}

struct Resumed {
  std::uint64_t from;
  int attempt;
};

// One job through DownloadMany, with what its events said.
struct OneJob {
  HttpResult result;
  std::vector<Resumed> resumed;
  std::vector<std::string> validators;  // of each `begun`
  std::string file;
};

OneJob DownloadOne(const std::string& url, const DownloadCheck& check, const std::string& prefix = "",
                   const std::string& validator = "") {
  test::TempDir dir;
  const std::string path = dir.Write("target.part", prefix);
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (!prefix.empty()) ::lseek(fd, 0, SEEK_END);
  std::vector<DownloadJob> jobs{DownloadJob{url, fd, check, prefix.size(), validator}};
  OneJob out;
  DownloadEvents events;
  events.resuming = [&](std::size_t, std::uint64_t from, int attempt, const std::string& reason) {
    EXPECT_FALSE(reason.empty());
    out.resumed.push_back(Resumed{from, attempt});
  };
  events.begun = [&](std::size_t, std::int64_t total, const std::string& v) {
    EXPECT_EQ(static_cast<std::uint64_t>(total), check.size.value_or(static_cast<std::uint64_t>(total)));
    out.validators.push_back(v);
  };
  HttpClient client(DownloadOptions());
  out.result = client.DownloadMany(jobs, events).at(0);
  ::close(fd);
  out.file = test::ReadFileBytes(path);
  return out;
}

constexpr std::size_t kSize = 1024 * 1024;

struct ResumeCase {
  std::string name;
  std::string etag;
  std::vector<Action> script;
  bool changes = false;               // the file on the server changes on the way
  HttpErrorKind kind;                 // None: the download succeeds
  std::size_t requests;
  std::vector<std::uint64_t> resumedFrom;
  double sentAtMost;                  // body bytes sent, in file sizes
};

class HttpResume : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(HttpResume, GoesOnWhereTheConnectionDroppedAndOnlyThen) {
  const ResumeCase& c = GetParam();
  const std::string content = RandomBytes(kSize, 1);
  const std::string changed = RandomBytes(kSize, 2);
  std::vector<Action> script = c.script;
  if (c.changes) script.insert(script.begin() + 1, ChangedTo(changed));
  LoopbackServer server;
  RangeFile file(server, content, c.etag, script);
  const std::string& expected = c.changes ? changed : content;
  const OneJob got = DownloadOne(server.Url("/big.bin"), DownloadCheck{kSize, Sha256::Hex(expected)});

  EXPECT_EQ(got.result.kind, c.kind) << got.result.reason;
  if (c.kind == HttpErrorKind::None) {
    EXPECT_TRUE(got.file == expected) << "the file is the server's, whole, not a mix";
    EXPECT_EQ(got.result.bytes, kSize);
  }
  const auto requests = server.Requests();
  EXPECT_EQ(requests.size(), c.requests);
  ASSERT_EQ(got.resumed.size(), c.resumedFrom.size());
  for (std::size_t i = 0; i < got.resumed.size(); ++i) {
    EXPECT_EQ(got.resumed[i].from, c.resumedFrom[i]);
    EXPECT_EQ(got.resumed[i].attempt, static_cast<int>(i + 1));
    ASSERT_GT(requests.size(), i + 1);
    EXPECT_EQ(requests[i + 1].Header("Range"), "bytes=" + std::to_string(c.resumedFrom[i]) + "-");
    EXPECT_EQ(requests[i + 1].Header("If-Range"), c.etag);
  }
  EXPECT_EQ(requests[0].Header("Range"), "") << "a first request asks for the whole file";
  EXPECT_LE(file.BodyBytesSent(), static_cast<std::uint64_t>(c.sentAtMost * kSize));
}

constexpr std::uint64_t kNinety = static_cast<std::uint64_t>(kSize * 0.9);
constexpr std::uint64_t kHalf = kSize / 2;

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpResume,
    ::testing::Values(
        // Only the lost tenth comes again.
        ResumeCase{"cut at ninety percent", "\"v1\"", {CutAt(0.9)}, false, HttpErrorKind::None, 2, {kNinety}, 1.0},
        ResumeCase{"cut twice", "\"v1\"", {CutAt(0.5), CutAt(0.5)}, false, HttpErrorKind::None, 3,
                   {kHalf, kHalf + (kSize - kHalf) / 2}, 1.0},
        ResumeCase{"server error then the rest", "\"v1\"", {CutAt(0.5), FailWith(503)}, false, HttpErrorKind::None, 3,
                   {kHalf, kHalf}, 1.0},
        ResumeCase{"range ignored restarts", "\"v1\"", {CutAt(0.5), Ignoring()}, false, HttpErrorKind::None, 2,
                   {kHalf}, 1.5},
        // The server's file changed: If-Range makes it send the new one whole, and the
        // hash covers only that.
        ResumeCase{"file changed restarts", "\"v1\"", {CutAt(0.5)}, true, HttpErrorKind::None, 2, {kHalf}, 1.5},
        ResumeCase{"no validator fails as before", "", {CutAt(0.5)}, false, HttpErrorKind::CutShort, 1, {}, 0.5},
        ResumeCase{"client error fails at once", "\"v1\"", {CutAt(0.5), FailWith(404)}, false, HttpErrorKind::Status,
                   2, {kHalf}, 0.5},
        ResumeCase{"server error first without a validator", "\"v1\"", {FailWith(503)}, false, HttpErrorKind::Status,
                   1, {}, 0},
        ResumeCase{"three resumptions and no more", "\"v1\"",
                   {CutAt(0.1), CutAt(0.1), CutAt(0.1), CutAt(0.1)}, false, HttpErrorKind::CutShort, 4,
                   {104857, 199228, 284162}, 0.5}),
    test::ByLabel());

// The rest of a file an earlier run left: the first request is already a range request,
// and the bytes in the file count for the hash.
TEST(HttpResumeFromEarlierRun, AsksOnlyForTheRest) {
  const std::string content = RandomBytes(kSize, 3);
  LoopbackServer server;
  RangeFile file(server, content, "\"v1\"", {});
  const std::size_t held = 700000;
  const OneJob got = DownloadOne(server.Url("/big.bin"), DownloadCheck{kSize, Sha256::Hex(content)},
                                 content.substr(0, held), "\"v1\"");
  ASSERT_TRUE(got.result) << got.result.reason;
  EXPECT_TRUE(got.file == content);
  EXPECT_EQ(file.BodyBytesSent(), kSize - held);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].Header("Range"), "bytes=700000-");
  EXPECT_EQ(got.result.validator, "\"v1\"");
}

TEST(HttpResumeFromEarlierRun, AFileThatChangedSinceIsFetchedWhole) {
  const std::string content = RandomBytes(kSize, 4);
  LoopbackServer server;
  RangeFile file(server, content, "\"v2\"", {});
  const OneJob got = DownloadOne(server.Url("/big.bin"), DownloadCheck{kSize, Sha256::Hex(content)},
                                 RandomBytes(500000, 5), "\"v1\"");
  ASSERT_TRUE(got.result) << got.result.reason;
  EXPECT_TRUE(got.file == content);
  EXPECT_EQ(got.validators, std::vector<std::string>{"\"v2\""});
  EXPECT_EQ(got.result.validator, "\"v2\"");
}

// Earlier bytes that are not the file's: the hash over the whole file says so.
TEST(HttpResumeFromEarlierRun, DamagedEarlierBytesFailTheHash) {
  const std::string content = RandomBytes(kSize, 6);
  LoopbackServer server;
  RangeFile file(server, content, "\"v1\"", {});
  std::string damaged = content.substr(0, 300000);
  damaged[1000] ^= 1;
  const OneJob got = DownloadOne(server.Url("/big.bin"), DownloadCheck{kSize, Sha256::Hex(content)}, damaged, "\"v1\"");
  EXPECT_EQ(got.result.kind, HttpErrorKind::HashMismatch);
}

// A resumed request is the first one's bytes with Range and If-Range at the end.
TEST(HttpResumeRequest, AddsOnlyRangeAndIfRange) {
  const std::string content = RandomBytes(64 * 1024, 7);
  LoopbackServer server;
  RangeFile file(server, content, "\"abc\"", {CutAt(0.5)});
  const OneJob got = DownloadOne(server.Url("/f?v=1"), DownloadCheck{content.size(), ""});
  ASSERT_TRUE(got.result) << got.result.reason;
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string four = "GET /f?v=1 HTTP/1.1\r\nHost: " + server.HostPort() +
                           "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\n"
                           "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
  EXPECT_EQ(requests[0].raw, four + test::BackendExtraHeaders() + "\r\n");
  EXPECT_EQ(requests[1].raw, four + "Range: bytes=32768-\r\nIf-Range: \"abc\"\r\n" + test::BackendExtraHeaders() + "\r\n");
}

// A plain Download keeps its rules: a cut is a failure, nothing is asked for again.
TEST(HttpResumeRequest, DownloadAloneDoesNotResume) {
  const std::string content = RandomBytes(64 * 1024, 8);
  LoopbackServer server;
  RangeFile file(server, content, "\"abc\"", {CutAt(0.5)});
  test::TempDir dir;
  const int fd = ::open(dir.File("t").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  HttpClient client(DownloadOptions());
  const HttpResult r = client.Download(server.Url("/f"), fd);
  ::close(fd);
  EXPECT_EQ(r.kind, HttpErrorKind::CutShort);
  EXPECT_EQ(server.Requests().size(), 1u);
}

}  // namespace
}  // namespace vel
