#pragma once
// What every HTTP backend shares: the rules for one answer (which bodies are kept, the
// Get limit, the download's size and hash, progress, the stall and total limits) and
// the chain of requests that one transfer makes: redirects, and for a resumable
// download the range requests that continue it after a dropped connection. A backend
// only moves bytes: it sends one request and feeds the answer's status line, header
// lines and body in here as they arrive.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/http/HttpClient.h"
#include "engine/crypto/StreamHasher.h"

namespace vel::http {

using Clock = std::chrono::steady_clock;

// What the headers of one answer said.
struct Answer {
  long status = 0;
  std::string statusLine;
  bool location = false;
  std::string locationValue;
  bool chunked = false;
  std::int64_t contentLength = -1;
  std::string contentEncoding;  // lower case; "" when none or identity
  std::string etag;             // as sent, quotes included
  std::string lastModified;
  std::string contentRange;     // the value of Content-Range
  bool headersDone = false;

  bool Success() const { return status >= 200 && status <= 299 && !location; }
  bool Redirect() const { return status >= 300 && status <= 399 && location; }
};

// What a transfer reports while it runs; each may be empty. They run on the thread
// that feeds the transfer.
struct TransferEvents {
  // The head of an answer whose body is kept: the whole file's size (0 unknown) and
  // the validator of what is in the file.
  std::function<void(std::int64_t total, const std::string& validator)> begun;
  // Bytes of the body so far (for a continued download: of the whole file).
  std::function<void(std::int64_t received)> work;
  // A continued download goes on from `from` after a pause.
  std::function<void(std::uint64_t from, int attempt, const std::string& reason)> resuming;
};

class Transfer {
 public:
  // cancelled: the client's flag, set from any thread; the transfer ends when it sees it.
  explicit Transfer(const std::atomic<bool>& cancelled) : cancelled_(cancelled) {}
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  void ForMemory(std::string* body);
  void ForFile(int fd, const DownloadCheck& check);
  // A download that survives dropped connections and passing server errors (5xx) by
  // range requests, up to kResumeAttempts times. resumeFrom bytes of an answer with
  // that validator are already in the file (read back for the hash).
  void Resumable(std::uint64_t resumeFrom, const std::string& validator);
  void SetEvents(TransferEvents events) { events_ = std::move(events); }
  // Ends the transfer at its next look (from any thread), as a cancel does, but only
  // this one.
  void Stop() { stopped_ = true; }

  // Feeding one answer. Each returns false when the transfer must end now (the reason
  // is kept, see Failed); an exception inside is kept too and travels on after it.
  // A line of the head as it arrived, CR LF included or not: the status line, a
  // header, or the empty line that ends the head.
  bool HeadLine(std::string_view line);
  bool Body(const char* data, std::size_t size);
  // Called while the transfer waits for data: cancel, the stall and total limits, and
  // progress events.
  bool Tick();

  const Answer& CurrentAnswer() const { return answer_; }
  std::uint64_t BodyBytes() const { return bytes_; }
  std::chrono::milliseconds StallLimit() const { return stallLimit_; }
  // Whether the body of the current answer is kept (not a redirect or error page).
  bool KeepsBody() const { return answer_.Success(); }
  bool Cancelled() const { return cancelled_ || stopped_; }

  // A backend's own failure of one request (no connection, TLS, a cut body, ...); the
  // reason is FailureMessage with the backend's detail.
  using Outcome = vel::Outcome<HttpErrorKind>;

  // One request of the chain: where, and exactly these header lines.
  struct Request {
    std::string url;
    std::vector<std::string> headers;
  };
  // What the chain does next: send `request` after `pause`, or nothing (done).
  struct Next {
    bool done = true;
    Clock::duration pause{};
  };

  // The chain, step by step, for backends that run several transfers at once.
  // Start: the first request (done at once when cancelled, or on a file that cannot be
  // read back). Ended: the request ended with that outcome; redirectTarget gives where
  // its redirect answer leads, resolved ("" when nowhere). Finish: the result once
  // done; an exception from an event travels on from here.
  Next Start(const std::string& url, const HttpOptions& options);
  Next Ended(const Outcome& outcome, const std::function<std::string()>& redirectTarget);
  const Request& NextRequest() const { return request_; }
  // Before the request is sent: its answer starts from nothing.
  void Sending();
  // Cancelled or stopped while it waited to send: the chain ends so.
  Next Abandon();
  HttpResult Finish();

  // One request of a chain, sent with exactly these header lines; its answer fed in.
  class Backend {
   public:
    virtual ~Backend() = default;
    virtual Outcome Perform(const std::string& url, const std::vector<std::string>& headers,
                            Transfer& transfer) = 0;
    // Where a redirect answer of the request just performed leads, resolved against url
    // ("" when nowhere).
    virtual std::string RedirectTarget(const std::string& url, const Answer& answer) = 0;
    // A download's open file, before anything is written to it.
    virtual void PrepareFile(int /*fd*/) {}
    // Thread-safe: a Perform under way looks at its transfer (a cancel) now.
    virtual void Wake() {}
    // Runs every transfer of the batch on this backend's own connections, several at
    // once; false when the backend cannot, and the client runs the batch on threads.
    virtual bool PerformMany(class Batch& /*batch*/) { return false; }
  };

  // The whole chain on one backend, one request after the other, pauses included.
  HttpResult Run(const std::string& url, const HttpOptions& options, Backend& backend);

 private:
  enum class Sink { Memory, File };

  bool Fail(HttpErrorKind kind, std::string text);
  bool Header(std::string_view line);
  bool HeadersDone();
  bool ContinueAt(std::uint64_t total);
  bool StartOver();
  bool Keep(const char* data, std::size_t n);
  bool WriteAll(const char* data, std::size_t n);
  bool Begin(std::int64_t total);
  bool MaybeWork();
  bool Limits();
  bool ReadBack();
  template <typename F>
  bool Guarded(F&& f);
  template <typename F>
  bool Call(F&& f);
  void CheckDownload();
  bool Passing(const Outcome& outcome) const;
  void Prepare(const std::string& url, bool ranged);
  Next Done() { return Next{true, {}}; }

  const std::atomic<bool>& cancelled_;
  std::atomic<bool> stopped_{false};
  TransferEvents events_;
  Sink sink_ = Sink::Memory;
  std::string* body_ = nullptr;
  int fd_ = -1;
  DownloadCheck check_;
  StreamHasher hasher_;
  std::chrono::milliseconds stallLimit_ = kDefaultStallLimit;
  HttpOptions options_;

  // The chain.
  Request request_;
  std::string current_;  // the url of the request under way
  int redirects_ = 0;
  HttpResult result_;
  bool done_ = false;
  Clock::time_point started_;

  // Resumption: the bytes of earlier answers in the file, and what they were.
  bool resumable_ = false;
  std::uint64_t base_ = 0;
  std::string validator_;
  std::string keptUrl_;  // where the answer with the body came from
  int attempts_ = 0;
  bool ranged_ = false;  // the request under way asks for a range

  // One answer at a time; reset before each request of the chain.
  Answer answer_;
  std::uint64_t bytes_ = 0;
  bool begun_ = false;
  Clock::time_point lastWork_;
  Clock::time_point lastByte_;
  // The stall rule: bytes received in the window that began at windowStart_.
  Clock::time_point windowStart_;
  std::uint64_t windowBytes_ = 0;
  // Set when the transfer was ended on our own account.
  HttpErrorKind failure_ = HttpErrorKind::None;
  std::string failureText_;
  std::exception_ptr callbackError_;
};

// The jobs of one DownloadMany and their order rules, for whichever driver runs them
// (a backend's PerformMany, or the client's threads). Not thread-safe: the driver calls
// it from the thread that called DownloadMany.
class Batch {
 public:
  Batch(std::vector<DownloadJob>& jobs, const DownloadEvents& events, const HttpOptions& options,
        const std::atomic<bool>& cancelled);

  std::size_t Size() const { return transfers_.size(); }
  const HttpOptions& Options() const { return options_; }
  const DownloadEvents& Events() const { return events_; }
  Transfer& At(std::size_t job) { return *transfers_[job]; }
  const DownloadJob& Job(std::size_t job) const { return jobs_[job]; }

  // The next job to start, in job order (its `started` fired), or false when none is
  // left to start (all started, or the rest stopped by a failure before them).
  bool StartNext(std::size_t& job);
  // Job's transfer is done: its result kept, `finished` fired, and on a failure every
  // job after it stopped. Throws what an event threw.
  void Finished(std::size_t job, HttpResult result);
  // Stops every transfer (an event threw; the driver ends).
  void StopAll();
  // Nothing runs and nothing is left to start.
  bool AllDone() const;
  std::vector<HttpResult> TakeResults();

 private:
  std::vector<DownloadJob>& jobs_;
  const DownloadEvents& events_;
  HttpOptions options_;
  const std::atomic<bool>& cancelled_;
  std::vector<std::unique_ptr<Transfer>> transfers_;
  std::vector<HttpResult> results_;
  std::vector<bool> ended_;
  std::size_t next_ = 0;
  std::size_t stopFrom_;  // jobs from here on are stopped
  std::size_t running_ = 0;
  std::size_t done_ = 0;
};

// The backend this build has (libcurl or WinHTTP), for one client.
std::unique_ptr<Transfer::Backend> MakeBackend(const HttpOptions& options);

// Test-only CA file of SetTrustedCaFileForTests; "" for the system's store.
const std::string& TrustedCaFileForTests();

}  // namespace vel::http
