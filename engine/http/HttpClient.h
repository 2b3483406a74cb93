#pragma once
// The program's one HTTP client, over libcurl on Linux (CurlBackend.cpp) and WinHTTP on
// Windows (WinHttpBackend.cpp); the build picks the backend, HttpTransfer.h holds the
// rules both share. One object keeps
// its connection, so consecutive requests to the same server reuse it. Not thread-safe
// (one per thread), except Cancel, which any thread may call.
//
// Every request is an HTTP/1.1 GET over http:// or https://, direct or through the
// user's proxy as the options say (HttpOptions.h; https:// through CONNECT), with exactly
// the headers of RequestHeaders.h (WinHTTP adds "Connection: Keep-Alive" after them);
// cookies the server sets are kept for the object's lifetime and sent back.
// Certificates are checked against the system's CA store. Connecting may take 30 s;
// after that, a transfer that receives less than 1 KiB within the stall limit (60 s)
// fails, and one that takes longer than HttpOptions::totalLimit in all.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/http/HttpOptions.h"
#include "platform/Outcome.h"

namespace vel {

// The longest answer Get keeps in memory. Update information is a few KiB.
constexpr std::uint64_t kMaxGetBytes = 16u * 1024 * 1024;

constexpr std::chrono::milliseconds kDefaultStallLimit = std::chrono::seconds(60);

// Why a request failed, for callers that act on it; the message is in HttpResult::reason.
enum class HttpErrorKind {
  None,              // the whole answer, as asked for, arrived
  Status,            // the reply was not the one asked for; reason holds its status line
  Refused,           // no connection to the server
  HostNotFound,
  ConnectTimeout,
  Stalled,           // less than 1 KiB arrived within the stall limit, or the total limit passed
  Tls,               // handshake or certificate
  TooManyRedirects,
  InsecureRedirect,  // from https:// to anything else
  CutShort,          // the body ended before its announced end
  ConnectionLost,    // the server closed or reset the connection, nothing usable arrived
  TooLarge,          // a Get answer longer than kMaxGetBytes
  Encoded,           // a download sent with a Content-Encoding other than identity
  SizeMismatch,
  HashMismatch,
  Write,             // the target file could not be written
  Cancelled,         // HttpClient::Cancel ended it
  ProxyAuth,         // the proxy asked for credentials (407) or refused them
  Other,
};

// kind and reason: why the request failed, true when it did not. The reason is German;
// the backend's own text (libcurl's, or WinHTTP's error name and number), where there is
// one, at the end in parentheses. For a reply that is not a success: its status line as
// received.
struct HttpResult : Outcome<HttpErrorKind> {
  long status = 0;          // last status code received (0: none)
  std::string statusLine;   // last status line, without CR LF
  bool redirectLimit = false;  // a redirect chain longer than allowed ended the request
  std::uint64_t bytes = 0;  // body bytes of the final answer; a resumed download's: the file's
  std::string validator;    // a download's ETag or Last-Modified ("" when none)
};

// What a download must turn out to be. An unset size or empty hash is not checked.
struct DownloadCheck {
  std::optional<std::uint64_t> size;
  std::string sha256;  // lowercase hex
};

constexpr int kParallelDownloads = 8;   // HTTP/1.1 connections per server at once: at a 50 ms round
                                        // trip, 2,000 small files need 7 or more to stay within 6x the link
constexpr int kResumeAttempts = 3;      // resumptions of one download within a run

// One file of DownloadMany.
struct DownloadJob {
  std::string url;
  int fd = -1;  // open for writing (and reading when resumeFrom > 0); holds resumeFrom bytes
  DownloadCheck check;
  std::uint64_t resumeFrom = 0;  // bytes already in fd from an earlier answer
  std::string validator;         // that answer's ETag or Last-Modified ("" → from byte 0)
};

// What DownloadMany reports, per job index.
struct DownloadEvents {
  // The first request of a job is sent (in job order).
  std::function<void(std::size_t job)> started;
  // The head of the answer whose body is kept: the whole file's size (0 unknown) and
  // the validator to keep beside a partial file ("" when the server sent none).
  std::function<void(std::size_t job, std::int64_t total, const std::string& validator)> begun;
  // Bytes of the file now in its fd (resumed ones included), at most every 50 ms.
  std::function<void(std::size_t job, std::int64_t received)> work;
  // The connection dropped or the server failed passingly: the job goes on from `from`
  // after a pause; attempt counts from 1; reason is German.
  std::function<void(std::size_t job, std::uint64_t from, int attempt, const std::string& reason)> resuming;
  // A started job ended (result as in the returned vector). A job never started (after a
  // failure, or cancelled) gets no event; its result is Cancelled.
  std::function<void(std::size_t job, const HttpResult& result)> finished;
};

// Process-wide: how long any transfer of any client may receive less than 1 KiB before
// it fails. The program keeps kDefaultStallLimit; tests shorten it.
void SetTransferStallLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds TransferStallLimit();

// Test-only, process-wide: trust the CA certificates in this PEM file instead of the
// system's store ("" goes back to the system's store). libcurl only: WinHTTP always
// uses the system's store.
void SetTrustedCaFileForTests(const std::string& path);

class HttpClient {
 public:
  // Progress of Download only. workBegin(expected total) once the headers of the answer
  // whose body is kept have arrived: its Content-Length, 0 when unknown (chunked or read
  // until the connection closes). work(body bytes so far) at most every 50 ms, also
  // while the transfer stalls, and always once at the end. They run inside the
  // transfer: they may pump a window's events but must not use this client. An
  // exception they throw ends the transfer and leaves the Download call.
  std::function<void(std::int64_t)> onWorkBegin;
  std::function<void(std::int64_t)> onWork;

  explicit HttpClient(HttpOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // GET into memory: a 2xx answer without Location, its body as bytes, unchanged
  // (chunks joined, no decoding). A body cut short or longer than kMaxGetBytes is a
  // failure. body is only meaningful when the result is true.
  HttpResult Get(const std::string& url, std::string& body);

  // GET streamed into an open file descriptor (never held in memory; on Windows a C
  // runtime descriptor, switched to binary mode). Only an answer
  // 200 without a Content-Encoding other than identity is taken; its body is written and
  // checked against `check` while it arrives: more bytes than the size stop the transfer
  // at once, and a different hash or a shorter body fail it at the end. A body shorter
  // than announced, a cut connection or a too long redirect chain is a failure too.
  // Whatever was written stays (the caller owns the file).
  HttpResult Download(const std::string& url, int fd, const DownloadCheck& check = {});

  // Several downloads at once, for an installation run: HTTP/2 streams on one connection
  // where the server offers HTTP/2 over TLS, otherwise up to kParallelDownloads HTTP/1.1
  // connections per server. Requests are started in job order. Each job is a Download
  // as above that also survives a dropped connection or a passing server error (5xx):
  // it is resumed with Range and If-Range (the answer's validator) up to kResumeAttempts
  // times with growing pauses; a server that ignores the range (200) restarts the file.
  // A job with resumeFrom > 0 starts that way: its fd already holds that many bytes of
  // an earlier answer with that validator (they are read back for the hash).
  // When a job fails for good, the jobs after it in order are stopped; the ones before
  // it run to their end, so results[i] for the first failed i is the failure to report.
  // Events run on the calling thread, between transfers' work, never two at once; an
  // exception they throw stops every transfer and leaves DownloadMany.
  std::vector<HttpResult> DownloadMany(std::vector<DownloadJob>& jobs, const DownloadEvents& events);

  // Thread-safe: ends the request or downloads under way (within a fraction of a
  // second) with HttpErrorKind::Cancelled, and every later one at once.
  void Cancel();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vel
