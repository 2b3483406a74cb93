#pragma once
// A loopback HTTP server that sends one body in pieces with a pause before each, so a
// download lasts long enough for the window to be seen working during it.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace vel::test {

class SlowServer {
 public:
  SlowServer(std::string body, std::size_t pieces, std::chrono::milliseconds pause);
  ~SlowServer();
  SlowServer(const SlowServer&) = delete;
  SlowServer& operator=(const SlowServer&) = delete;

  // Every path answers with the body (with its Content-Length).
  std::string Url(const std::string& path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vel::test
