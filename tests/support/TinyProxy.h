#pragma once
// Debian's tinyproxy on a free port of 127.0.0.1 for tests: started unprivileged in the
// foreground with its own configuration and log in a temporary folder, ended in the
// destructor. Linux only.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace vel::test {

struct TinyProxyConfig {
  std::string user;      // with password: Basic authentication required (407 without)
  std::string password;
  std::vector<std::uint16_t> connectPorts;  // CONNECT allowed to these (none: refused)
};

class TinyProxy {
 public:
  // Throws when tinyproxy is missing or does not start listening.
  explicit TinyProxy(const TinyProxyConfig& config = {});
  ~TinyProxy();
  TinyProxy(const TinyProxy&) = delete;
  TinyProxy& operator=(const TinyProxy&) = delete;

  std::uint16_t Port() const { return port_; }
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  // "http://[user:password@]127.0.0.1:<port>"
  std::string Url(const std::string& userinfo = "") const;

  // The request lines the proxy received, in order, as its log names them
  // ("GET http://127.0.0.1:5000/info HTTP/1.1", "CONNECT 127.0.0.1:5001 HTTP/1.1").
  std::vector<std::string> Requests() const;

 private:
  TempDir dir_;
  std::uint16_t port_ = 0;
  int pid_ = -1;
};

// Whether tinyproxy can be run here (a test without it is skipped).
bool TinyProxyInstalled();

}  // namespace vel::test
