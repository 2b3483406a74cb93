#pragma once
// SHA-256 over bytes that arrive in pieces. On Linux over libcrypto (Sha256Libcrypto.cpp,
// which picks the processor's SHA instructions where there are any); on Windows over
// libgcrypt, in CryptoGcrypt.cpp.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vel {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, std::size_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  // The digest as 64 lowercase hex digits. The object starts over afterwards.
  std::string FinishHex();
  // Forgets what was fed so far.
  void Reset();

  // The digest of bytes at once.
  static std::string Hex(std::string_view bytes);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace vel
