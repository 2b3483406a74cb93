#pragma once
// Process-wide settings of the HTTP client, changed for one test and put back after.

#include <chrono>
#include <string>

#include "engine/http/HttpClient.h"

namespace vel::test {

class ScopedStallLimit {
 public:
  explicit ScopedStallLimit(std::chrono::milliseconds limit) : before_(TransferStallLimit()) {
    SetTransferStallLimit(limit);
  }
  ~ScopedStallLimit() { SetTransferStallLimit(before_); }
  ScopedStallLimit(const ScopedStallLimit&) = delete;
  ScopedStallLimit& operator=(const ScopedStallLimit&) = delete;

 private:
  std::chrono::milliseconds before_;
};

// How long the stall tests' servers stay silent before they finish their answer: far
// above the 0.3 s limit those tests set, which libcurl's once-a-second progress call
// notices within about a second, and short of the limit plus 5 s at which WinHTTP's own
// receive limit would end the transfer. A client that does not give up in time gets the
// whole answer then, and its test fails with that instead of waiting for ever.
inline constexpr std::chrono::milliseconds kStalledServerSilence{4000};

class ScopedTrustedCa {
 public:
  explicit ScopedTrustedCa(const std::string& caFile) { SetTrustedCaFileForTests(caFile); }
  ~ScopedTrustedCa() { SetTrustedCaFileForTests(""); }
  ScopedTrustedCa(const ScopedTrustedCa&) = delete;
  ScopedTrustedCa& operator=(const ScopedTrustedCa&) = delete;
};

}  // namespace vel::test
