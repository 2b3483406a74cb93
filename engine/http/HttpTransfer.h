#pragma once
// What every HTTP backend shares: the rules for one answer (which bodies are kept, the
// Get limit, the download's size and hash, progress and the stall limit) and the chain
// of requests that redirects make. A backend only moves bytes: it sends one request and
// feeds the answer's status line, header lines and body in here as they arrive.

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
  bool headersDone = false;

  bool Success() const { return status >= 200 && status <= 299 && !location; }
  bool Redirect() const { return status >= 300 && status <= 399 && location; }
};

class Transfer {
 public:
  explicit Transfer(HttpClient& owner) : owner_(owner) {}

  void ForMemory(std::string* body);
  void ForFile(int fd, const DownloadCheck& check);

  // Feeding one answer. Each returns false when the transfer must end now (the reason
  // is kept, see Failed); an exception inside is kept too and travels on after it.
  // A line of the head as it arrived, CR LF included or not: the status line, a
  // header, or the empty line that ends the head.
  bool HeadLine(std::string_view line);
  bool Body(const char* data, std::size_t size);
  // Called while the transfer waits for data: the stall limit and progress events.
  bool Tick();

  const Answer& CurrentAnswer() const { return answer_; }
  std::uint64_t BodyBytes() const { return bytes_; }
  std::chrono::milliseconds StallLimit() const { return stallLimit_; }
  // Whether the body of the current answer is kept (not a redirect or error page).
  bool KeepsBody() const { return answer_.Success(); }

  // A backend's own failure of one request (no connection, TLS, a cut body, ...); the
  // reason is FailureMessage with the backend's detail.
  using Outcome = vel::Outcome<HttpErrorKind>;
  // One request of a chain, sent with exactly these header lines; its answer fed in.
  // next: where a redirect answer leads, resolved against url ("" when nowhere).
  class Backend {
   public:
    virtual ~Backend() = default;
    virtual Outcome Perform(const std::string& url, const std::vector<std::string>& headers,
                            Transfer& transfer) = 0;
    virtual std::string RedirectTarget(const std::string& url, const Answer& answer) = 0;
    // A download's open file, before anything is written to it.
    virtual void PrepareFile(int /*fd*/) {}
  };

  // The whole request: redirects followed as options say, the result as HttpClient
  // returns it.
  HttpResult Run(const std::string& url, const HttpOptions& options, Backend& backend);

 private:
  enum class Sink { Memory, File };

  bool Fail(HttpErrorKind kind, std::string text);
  bool Header(std::string_view line);
  bool HeadersDone();
  bool Keep(const char* data, std::size_t n);
  bool WriteAll(const char* data, std::size_t n);
  bool Begin();
  bool MaybeWork();
  bool Call(const std::function<void(std::int64_t)>& f, std::int64_t value);
  template <typename F>
  bool Guarded(F&& f);
  void CheckDownload(HttpResult& result);

  HttpClient& owner_;
  Sink sink_ = Sink::Memory;
  std::string* body_ = nullptr;
  int fd_ = -1;
  DownloadCheck check_;
  StreamHasher hasher_;
  std::chrono::milliseconds stallLimit_ = kDefaultStallLimit;

  // One answer at a time; reset before each request of a redirect chain.
  Answer answer_;
  std::uint64_t bytes_ = 0;
  bool begun_ = false;
  Clock::time_point lastWork_;
  Clock::time_point lastByte_;
  // Set when the transfer was ended on our own account.
  HttpErrorKind failure_ = HttpErrorKind::None;
  std::string failureText_;
  std::exception_ptr callbackError_;
};

// The backend this build has (libcurl or WinHTTP), for one client.
std::unique_ptr<Transfer::Backend> MakeBackend(const HttpOptions& options);

// Test-only CA file of SetTrustedCaFileForTests; "" for the system's store.
const std::string& TrustedCaFileForTests();

}  // namespace vel::http
