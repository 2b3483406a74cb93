// Sha256.h over libcrypto: the Linux build's one use of OpenSSL.
#include "engine/crypto/Sha256.h"

#include <openssl/evp.h>

#include <new>
#include <stdexcept>

namespace vel {

// Allocation can fail silently here and leave ctx null; Start turns that into an exception.
struct Sha256::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }

  // Runs on construction, after each digest and on Reset; initialising the same context again
  // drops the bytes fed so far.
  void Start() {
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1)
      throw std::runtime_error("SHA-256 kann nicht berechnet werden (libcrypto)");
  }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) { context_->Start(); }

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
  // Empty input skips the call, so an empty view's null pointer never reaches libcrypto.
  if (size > 0 && EVP_DigestUpdate(context_->ctx, data, size) != 1)
    throw std::runtime_error("SHA-256 kann nicht berechnet werden (libcrypto)");
}

std::string Sha256::FinishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_->ctx, digest, &length) != 1)
    throw std::runtime_error("SHA-256 kann nicht berechnet werden (libcrypto)");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first: byte 0xAF gives "a", then "f", so 32 bytes make 64 digits.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  // A finalised context takes no more data until it is initialised again.
  context_->Start();
  return hex;
}

void Sha256::Reset() { context_->Start(); }

std::string Sha256::Hex(std::string_view bytes) {
  Sha256 sha;
  sha.Update(bytes);
  return sha.FinishHex();
}

}  // namespace vel
