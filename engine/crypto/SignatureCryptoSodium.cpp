// The Linux build's checking half of libsodium (SignatureCrypto.h); the publisher's
// making half is tools/publish/KeyCryptoSodium.cpp.
#include "engine/crypto/SignatureCrypto.h"

#include <sodium.h>

#include "engine/crypto/SodiumCalls.h"

#include <stdexcept>

namespace vel::crypto {

bool Ed25519Verify(const Ed25519Signature& signature, std::string_view message,
                   const Ed25519PublicKey& key) {
  SodiumReady();
  // libsodium answers 0 for a valid signature and -1 otherwise, hence the comparison.
  return crypto_sign_verify_detached(signature.data(), SodiumBytes(message), message.size(),
                                     key.data()) == 0;
}

std::string Blake2b(std::string_view data, std::size_t outLength) {
  SodiumReady();
  std::string out(outLength, '\0');
  // The null key of length 0 selects the unkeyed hash. A length libsodium refuses comes back
  // nonzero and becomes the exception.
  if (crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), outLength, SodiumBytes(data),
                         data.size(), nullptr, 0) != 0)
    throw std::invalid_argument("BLAKE2b output length out of range");
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  SodiumReady();
  // The division rounds down and the extra 3 bytes cover a cut-off group: 7 characters give room
  // for 6 bytes, 8 give 9.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // With an end pointer passed, libsodium stops at a stray character without reporting an error,
  // so only end reaching the end of text proves that all of it was read.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  SodiumReady();
  // The size counts the NUL: 3 bytes need 4 characters and 1 more.
  const std::size_t size = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(size, '\0');
  sodium_bin2base64(out.data(), size, SodiumBytes(bytes), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(size - 1);  // the terminating NUL
  return out;
}

void Wipe(void* data, std::size_t size) { sodium_memzero(data, size); }

}  // namespace vel::crypto
