// DownloadMany's order rules and events, Cancel, and the limits that end a transfer that
// goes on too slowly or too long.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "engine/http/HttpClient.h"
#include "tests/engine/HttpTestSettings.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

namespace vel {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::Reply;
using Clock = std::chrono::steady_clock;

// Drives DownloadMany, Cancel and the time limits against scripted servers and checks both results
// and elapsed time. Targets supplies the descriptors that jobs write to, and Recorder turns the
// event callbacks into lists a test can compare. Slow replies send pieces at fixed intervals and
// Hang replies stop short without closing, so a test knows how long an undisturbed transfer would
// last and sets its time bound below that. The batch and cancel tests take their options from
// here, with redirects followed; the trickle and total limit tests call Get() on clients of their
// own.
HttpOptions DownloadOptions() {
  HttpOptions o;
  o.followRedirects = true;
  return o;
}

// Open target files for a batch of downloads, closed at the end.
class Targets {
 public:
  explicit Targets(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      fds_.push_back(::open(dir_.File("t" + std::to_string(i)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  }
  // Runs before dir_ is destroyed, so the files are closed by the time their folder goes.
  ~Targets() {
    for (int fd : fds_) ::close(fd);
  }
  int Fd(std::size_t i) const { return fds_[i]; }
  // Reads by path, so it works while the descriptor is still open and does not depend on its file
  // position.
  std::string Content(std::size_t i) const { return test::ReadFileBytes(dir_.File("t" + std::to_string(i))); }

 private:
  test::TempDir dir_;
  std::vector<int> fds_;
};

// Length and letter both depend on i: 27 gives 10,240 + 27 = 10,267 times 'b'. A body written to
// another job's target therefore shows.
std::string Body(std::size_t i) { return std::string(10 * 1024 + i, static_cast<char>('a' + i % 26)); }

// What the events said, in the order they came, and on which thread.
struct Recorder {
  std::vector<std::size_t> started;
  std::vector<std::size_t> finished;
  bool otherThread = false;
  // Taken when the Recorder is made, so it must be made on the thread that calls DownloadMany.
  std::thread::id caller = std::this_thread::get_id();
  // The callbacks hold this, so the Recorder has to stay in place until DownloadMany has returned.
  // The lists have no lock: they rely on the very rule that Check() tests, that events come on the
  // calling thread.
  DownloadEvents Events() {
    DownloadEvents e;
    e.started = [this](std::size_t job) {
      Check();
      started.push_back(job);
    };
    e.begun = [this](std::size_t, std::int64_t, const std::string&) { Check(); };
    e.work = [this](std::size_t, std::int64_t) { Check(); };
    e.finished = [this](std::size_t job, const HttpResult&) {
      Check();
      finished.push_back(job);
    };
    return e;
  }
  // Stays true once set, so a single event on another thread is enough, however many follow on the
  // right one.
  void Check() { otherThread = otherThread || std::this_thread::get_id() != caller; }
};

TEST(HttpDownloadMany, FetchesEveryFileOnAFewConnectionsWithEventsInOrderOnTheCallingThread) {
  constexpr std::size_t kFiles = 40;
  LoopbackServer server;
  for (std::size_t i = 0; i < kFiles; ++i) server.Route("/f" + std::to_string(i), Reply::Ok(Body(i)));
  Targets targets(kFiles);
  std::vector<DownloadJob> jobs;
  for (std::size_t i = 0; i < kFiles; ++i)
    jobs.push_back(DownloadJob{server.Url("/f" + std::to_string(i)), targets.Fd(i), {Body(i).size(), ""}, 0, ""});
  Recorder recorder;
  HttpClient client(DownloadOptions());
  const std::vector<HttpResult> results = client.DownloadMany(jobs, recorder.Events());
  ASSERT_EQ(results.size(), kFiles);
  for (std::size_t i = 0; i < kFiles; ++i) {
    EXPECT_TRUE(results[i]) << i << ": " << results[i].reason;
    EXPECT_EQ(targets.Content(i), Body(i)) << i;
  }
  std::vector<std::size_t> inOrder;
  for (std::size_t i = 0; i < kFiles; ++i) inOrder.push_back(i);
  EXPECT_EQ(recorder.started, inOrder);
  // Only the starts have a fixed order; the ends depend on the transfers. Sorted, the list equals
  // 0 to 39 just when each job finished exactly once.
  std::vector<std::size_t> finished = recorder.finished;
  std::sort(finished.begin(), finished.end());
  EXPECT_EQ(finished, inOrder) << "each job ends once";
  EXPECT_FALSE(recorder.otherThread);
  EXPECT_LE(server.ConnectionCount(), static_cast<std::size_t>(kParallelDownloads));
  // A single connection for all 40 files would mean that nothing ran in parallel.
  EXPECT_GE(server.ConnectionCount(), 2u) << "several connections at once";
}

// Job 2 fails at once while job 1 is still arriving: job 1 runs to its end, the jobs
// after 2 are stopped or never started, and the first failure in order is job 2's.
TEST(HttpDownloadMany, TheFirstFailureInOrderIsReportedAndTheOnesBeforeItFinish) {
  LoopbackServer server;
  server.Route("/f0", Reply::Ok("zero"));
  // 8 pieces 100 ms apart keep this job busy for most of a second, well after the 404 of job 2 can
  // be in.
  server.Route("/slow", Reply::Slow(std::vector<std::string>(8, std::string(2048, 's')), 100ms));
  server.Route("/missing", Reply::Status(404, "no"));
  // Announces 10 bytes, sends 2 and stays open, so this job cannot finish on its own.
  server.Route("/hang", Reply::Hang("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab"));
  // The later ones take long enough that the failure is known before they could all
  // have been started.
  for (int i = 4; i < 20; ++i)
    server.Route("/f" + std::to_string(i), Reply::Slow(std::vector<std::string>(5, std::string(2048, 'l')), 100ms));
  Targets targets(20);
  std::vector<DownloadJob> jobs{{server.Url("/f0"), targets.Fd(0), {}, 0, ""},
                                {server.Url("/slow"), targets.Fd(1), {}, 0, ""},
                                {server.Url("/missing"), targets.Fd(2), {}, 0, ""},
                                {server.Url("/hang"), targets.Fd(3), {}, 0, ""}};
  for (int i = 4; i < 20; ++i) jobs.push_back({server.Url("/f" + std::to_string(i)), targets.Fd(i), {}, 0, ""});
  Recorder recorder;
  HttpClient client(DownloadOptions());
  const auto start = Clock::now();
  const std::vector<HttpResult> results = client.DownloadMany(jobs, recorder.Events());
  // The stall limit is 60 s here, so an end within 5 s cannot come from it.
  EXPECT_LT(Clock::now() - start, 5s) << "the hanging job was stopped";
  ASSERT_EQ(results.size(), jobs.size());
  EXPECT_TRUE(results[0]) << results[0].reason;
  EXPECT_TRUE(results[1]) << results[1].reason;
  EXPECT_EQ(targets.Content(1), std::string(8 * 2048, 's'));
  EXPECT_EQ(results[2].kind, HttpErrorKind::Status);
  EXPECT_EQ(results[2].reason, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(results[3].kind, HttpErrorKind::Cancelled);
  // Timing decides whether a later job was done before the failure was known, was stopped, or
  // never started; the last two both count as Cancelled. Any other error kind fails the test.
  for (std::size_t i = 4; i < jobs.size(); ++i)
    EXPECT_TRUE(results[i] || results[i].kind == HttpErrorKind::Cancelled) << i << ": " << results[i].reason;
  EXPECT_LT(recorder.started.size(), jobs.size()) << "no job starts after the failure is known";
  // The jobs that did start form a run without gaps from job 0.
  for (std::size_t i = 0; i < recorder.started.size(); ++i) EXPECT_EQ(recorder.started[i], i);
}

TEST(HttpDownloadMany, AnExceptionFromAnEventStopsEveryTransferAndLeaves) {
  LoopbackServer server;
  server.Route("/hang", Reply::Hang("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab"));
  // 100 pieces 50 ms apart would last about 5 s, beyond the 3 s allowed below, and the two hanging
  // jobs would not end at all.
  server.Route("/slow", Reply::Slow(std::vector<std::string>(100, std::string(2048, 's')), 50ms));
  Targets targets(3);
  std::vector<DownloadJob> jobs{{server.Url("/hang"), targets.Fd(0), {}, 0, ""},
                                {server.Url("/slow"), targets.Fd(1), {}, 0, ""},
                                {server.Url("/hang"), targets.Fd(2), {}, 0, ""}};
  DownloadEvents events;
  // The count has to pass 4096, so with pieces of 2048 bytes reported one by one the third piece
  // (6144) throws.
  events.work = [](std::size_t job, std::int64_t received) {
    if (job == 1 && received > 4096) throw std::runtime_error("stop");
  };
  HttpClient client(DownloadOptions());
  const auto start = Clock::now();
  // The exception starts inside the callback and has to come out of DownloadMany with its type
  // intact.
  EXPECT_THROW(client.DownloadMany(jobs, events), std::runtime_error);
  EXPECT_LT(Clock::now() - start, 3s);
}

TEST(HttpDownloadMany, NoJobsNoRequests) {
  LoopbackServer server;
  std::vector<DownloadJob> jobs;
  HttpClient client(DownloadOptions());
  EXPECT_TRUE(client.DownloadMany(jobs, {}).empty());
  EXPECT_EQ(server.ConnectionCount(), 0u);
}

// A server that trickles, for a cancel from another thread: each way of using the client
// ends soon with Cancelled, and the client stays cancelled.
enum class Use { Get, Download, Many };

// The parameter picks the call that is running when Cancel() arrives.
class HttpCancel : public ::testing::TestWithParam<Use> {};

TEST_P(HttpCancel, EndsATrickleWithinASecondAndEveryLaterRequestAtOnce) {
  LoopbackServer server;
  // Answers every path with 600 pieces of 1 KiB, 100 ms apart: about a minute in all. At roughly
  // 10 KiB/s it is too fast to count as a stall, so an early end has to come from Cancel().
  server.SetHandler([](const test::RecordedRequest&) {
    return Reply::Slow(std::vector<std::string>(600, std::string(1024, 't')), 100ms);
  });
  Targets targets(2);
  HttpClient client(DownloadOptions());
  // Cancel() needs a second thread because this one is blocked inside the client. The thread uses
  // client by reference, so it must be joined before client is destroyed.
  std::thread canceller([&] {
    std::this_thread::sleep_for(500ms);
    client.Cancel();
  });
  const auto start = Clock::now();
  HttpResult r;
  std::string body;
  switch (GetParam()) {
    case Use::Get: r = client.Get(server.Url("/info"), body); break;
    case Use::Download: r = client.Download(server.Url("/f"), targets.Fd(0)); break;
    case Use::Many: {
      std::vector<DownloadJob> jobs{{server.Url("/a"), targets.Fd(0), {}, 0, ""},
                                    {server.Url("/b"), targets.Fd(1), {}, 0, ""}};
      const std::vector<HttpResult> results = client.DownloadMany(jobs, {});
      EXPECT_EQ(results[1].kind, HttpErrorKind::Cancelled);
      r = results[0];
      break;
    }
  }
  // Taken before the join, so it measures the client's return and not the end of the other thread.
  const auto took = Clock::now() - start;
  canceller.join();
  EXPECT_LT(took, 3s);
  EXPECT_EQ(r.kind, HttpErrorKind::Cancelled);
  EXPECT_EQ(r.reason, "Die Übertragung wurde abgebrochen");
  // For Get, whatever arrived in the first 500 ms must be thrown away; the two download uses do
  // not touch body.
  EXPECT_TRUE(body.empty());

  // How many requests were sent so far depends on the use, so the last check compares with this
  // number instead of a constant.
  const std::size_t before = server.Requests().size();
  EXPECT_EQ(client.Get(server.Url("/again"), body).kind, HttpErrorKind::Cancelled);
  std::vector<DownloadJob> more{{server.Url("/c"), targets.Fd(0), {}, 0, ""}};
  // A job that is never started still gets a result, so at(0) finds an entry.
  EXPECT_EQ(client.DownloadMany(more, {}).at(0).kind, HttpErrorKind::Cancelled);
  EXPECT_EQ(server.Requests().size(), before) << "nothing is sent once cancelled";
}

INSTANTIATE_TEST_SUITE_P(Uses, HttpCancel, ::testing::Values(Use::Get, Use::Download, Use::Many),
                         [](const auto& info) {
                           // Many is the default branch so that the lambda returns a name on every
                           // path.
                           switch (info.param) {
                             case Use::Get: return "Get";
                             case Use::Download: return "Download";
                             default: return "DownloadMany";
                           }
                         });

// Less than 1 KiB within the stall limit is a stall, however steadily it comes.
TEST(HttpClientTrickle, LessThanAKibibyteWithinTheLimitIsAStall) {
  test::ScopedStallLimit stall(300ms);
  LoopbackServer server;
  // 10 bytes every 30 ms make about 100 bytes per 300 ms, far below 1,024. Undisturbed, the reply
  // would last about 3 s, so an end within 2.5 s shows that the limit stepped in.
  server.Queue(Reply::Slow(std::vector<std::string>(100, std::string(10, 'z')), 30ms));
  std::string body;
  const auto start = Clock::now();
  const HttpResult r = HttpClient().Get(server.Url("/info"), body);
  EXPECT_LT(Clock::now() - start, 2500ms);
  EXPECT_EQ(r.kind, HttpErrorKind::Stalled);
  EXPECT_EQ(r.reason, "Zeitüberschreitung: Der Server hat in 0,3 Sekunden weniger als 1.024 Bytes gesendet");
}

// The information request ends after its total limit whatever arrives.
TEST(HttpClientTotalLimit, EndsARequestThatKeepsArrivingPastTheLimit) {
  LoopbackServer server;
  // 4096 bytes every 50 ms are about 80 KiB/s for some 5 s. That is far above the stall rule,
  // which leaves the total limit to end the request.
  server.Queue(Reply::Slow(std::vector<std::string>(100, std::string(4096, 'q')), 50ms));
  HttpOptions options;
  options.totalLimit = 1s;
  std::string body;
  const auto start = Clock::now();
  const HttpResult r = HttpClient(options).Get(server.Url("/info"), body);
  const auto took = Clock::now() - start;
  // The two bounds belong together: the request may not end before its limit of 1 s, nor run on
  // towards the 5 s of the full reply.
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 3s);
  // The total limit reports the same kind as a stall; only the reason text tells them apart.
  EXPECT_EQ(r.kind, HttpErrorKind::Stalled);
  EXPECT_EQ(r.reason, "Zeitüberschreitung: Die Antwort des Servers ist nach 1 Sekunde noch nicht vollständig");
  EXPECT_TRUE(body.empty());
}

TEST(HttpClientTotalLimit, FiveMinutesForTheInformationRequestNoneForDownloads) {
  EXPECT_EQ(ProductHttpOptions(HttpUse::UpdateInformation).totalLimit, std::chrono::minutes(5));
  // Zero stands for no total limit, so a large file may take as long as it needs while enough data
  // keeps arriving.
  EXPECT_EQ(ProductHttpOptions(HttpUse::Download).totalLimit, 0ms);
}

}  // namespace
}  // namespace vel
