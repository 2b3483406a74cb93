#pragma once
// The one wrapper around libcurl. One object holds one easy handle, so consecutive
// requests to the same server reuse the connection. Not thread-safe; one per thread.
//
// Every request is a plain HTTP/1.1 GET without proxy, with exactly the headers of
// RequestHeaders.h; cookies the server sets are kept for the object's lifetime and
// sent back. No time limit on reading (only on connecting).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vel {

struct HttpResult {
  bool ok = false;          // 2xx without Location, body complete
  std::string error;        // why not: the status line as received, or libcurl's text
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

struct HttpOptions {
  bool followRedirects = false;
  int maxRedirects = 14;  // redirects followed in a row, when followRedirects is set
};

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

  // GET into memory: the body as bytes, unchanged (chunks joined, no decoding).
  // A body that ends early because the server closed the connection is kept as it is.
  HttpResult Get(const std::string& url, std::string& body);

  // GET streamed into an open file descriptor (never held in memory). A body shorter
  // than announced, a cut connection, a status outside 2xx or a too long redirect
  // chain is a failure; only the body of a successful answer is written, and whatever
  // was written stays (the caller owns the file).
  HttpResult Download(const std::string& url, int fd, const DownloadCheck& check = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vel
