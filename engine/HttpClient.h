#pragma once
// The one wrapper around libcurl. One object holds one easy handle, so consecutive
// requests to the same server reuse the connection. Not thread-safe; one per thread.

#include <cstdint>
#include <functional>
#include <string>

namespace vel {

struct HttpResult {
  bool ok = false;          // 2xx, no Location, body complete
  std::string error;        // why not: the status line as received, or libcurl's text
  long status = 0;          // last status code received (0: none)
  std::string statusLine;   // last status line, without CR LF
  bool redirectLimit = false;  // a redirect chain longer than allowed ended the request
  std::uint64_t bytes = 0;  // body bytes received of the final answer
};

struct HttpOptions {
  bool followRedirects = false;
  int maxRedirects = 14;  // redirects followed in a row, when followRedirects is set
};

class HttpClient {
 public:
  // Progress: workBegin(expected total or 0) when a body starts, work(count so far).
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
  // chain is a failure.
  HttpResult Download(const std::string& url, int fd);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace vel
