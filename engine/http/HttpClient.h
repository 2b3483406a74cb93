#pragma once
// The program's one HTTP client, over libcurl on Linux (CurlBackend.cpp) and WinHTTP on
// Windows (WinHttpBackend.cpp); the build picks the backend, HttpTransfer.h holds the
// rules both share. One object keeps
// its connection, so consecutive requests to the same server reuse it. Not thread-safe;
// one per thread.
//
// Every request is an HTTP/1.1 GET over http:// or https:// without proxy, with exactly
// the headers of RequestHeaders.h (WinHTTP adds "Connection: Keep-Alive" after them);
// cookies the server sets are kept for the object's lifetime and sent back.
// Certificates are checked against the system's CA store. Connecting may take 30 s;
// after that, a transfer that receives no byte for the stall limit (60 s) fails.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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
  Stalled,           // no byte arrived for the stall limit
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
  std::uint64_t bytes = 0;  // body bytes received of the final answer
};

// What a download must turn out to be. An unset size or empty hash is not checked.
struct DownloadCheck {
  std::optional<std::uint64_t> size;
  std::string sha256;  // lowercase hex
};

// Process-wide: how long any transfer of any client may receive nothing before it
// fails. The program keeps kDefaultStallLimit; tests shorten it.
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

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vel
