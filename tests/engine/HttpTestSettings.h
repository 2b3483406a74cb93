#pragma once
// Process-wide settings of the HTTP client, changed for one test and put back after.

#include <chrono>
#include <string>

#include "engine/HttpClient.h"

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

class ScopedTrustedCa {
 public:
  explicit ScopedTrustedCa(const std::string& caFile) { SetTrustedCaFileForTests(caFile); }
  ~ScopedTrustedCa() { SetTrustedCaFileForTests(""); }
  ScopedTrustedCa(const ScopedTrustedCa&) = delete;
  ScopedTrustedCa& operator=(const ScopedTrustedCa&) = delete;
};

}  // namespace vel::test
