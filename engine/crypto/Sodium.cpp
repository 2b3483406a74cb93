/*
 * Makes Ed25519 keys, signs and verifies with them, and supplies BLAKE2b, scrypt, random bytes and
 * base64 through libsodium. Each function except Wipe calls Ready first, so callers need no set-up
 * step, and the outcome of that initialisation is the only state kept between calls. A failed
 * start or a refused BLAKE2b length throws, while Scrypt and Base64Decode return nothing and
 * verification returns false. Secret keys are handed out by value, so wiping them after use is up
 * to the caller.
 */
#include "engine/crypto/Sodium.h"

#include <sodium.h>

#include <stdexcept>

namespace vel::sodium {

namespace {

// sodium_init is idempotent and thread-safe; it picks the fastest implementations.
void Ready() {
  // sodium_init gives 0 the first time, 1 when already done and -1 on failure. The result is kept,
  // so after a failure each later call throws without another try.
  static const bool ok = sodium_init() >= 0;
  if (!ok) throw std::runtime_error("libsodium kann nicht initialisiert werden");
}

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

bool Ed25519Verify(const Ed25519Signature& signature, std::string_view message,
                   const Ed25519PublicKey& key) {
  Ready();
  return crypto_sign_verify_detached(signature.data(), Bytes(message), message.size(),
                                     key.data()) == 0;
}

Ed25519Signature Ed25519Sign(std::string_view message, const Ed25519SecretKey& key) {
  Ready();
  Ed25519Signature signature{};
  // The length pointer may be null because a detached signature is always 64 bytes.
  crypto_sign_detached(signature.data(), nullptr, Bytes(message), message.size(), key.data());
  return signature;
}

Ed25519PublicKey Ed25519PublicOf(const Ed25519SecretKey& key) {
  Ready();
  Ed25519PublicKey pk{};
  Ed25519SecretKey sk{};
  // Reads only the first 32 bytes of key, the seed, and derives the pair anew; the public half
  // stored in key has no influence on the result.
  crypto_sign_seed_keypair(pk.data(), sk.data(), key.data());
  // The call also rebuilt the full secret key in sk, so that copy is cleared before returning.
  Wipe(sk.data(), sk.size());
  return pk;
}

Ed25519SecretKey Ed25519NewSecretKey() {
  Ready();
  Ed25519PublicKey pk{};
  Ed25519SecretKey sk{};
  crypto_sign_keypair(pk.data(), sk.data());
  // pk can be dropped: the last 32 bytes of sk repeat it.
  return sk;
}

std::string Blake2b(std::string_view data, std::size_t outLength) {
  Ready();
  std::string out(outLength, '\0');
  if (crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), outLength, Bytes(data),
                         data.size(), nullptr, 0) != 0)
    throw std::invalid_argument("BLAKE2b output length out of range");
  return out;
}

std::optional<std::string> Scrypt(std::string_view password, std::string_view salt32,
                                  std::uint64_t opslimit, std::uint64_t memlimit,
                                  std::size_t outLength) {
  Ready();
  // The scrypt call takes no salt length and reads a fixed number of bytes, so a shorter salt
  // would be read past its end.
  if (salt32.size() != crypto_pwhash_scryptsalsa208sha256_SALTBYTES) return std::nullopt;
  // Where size_t has 32 bits, the cast below would turn a memlimit of 4294967296 into 0.
  if (opslimit > SIZE_MAX || memlimit > SIZE_MAX) return std::nullopt;
  std::string out(outLength, '\0');
  if (crypto_pwhash_scryptsalsa208sha256(reinterpret_cast<unsigned char*>(out.data()), outLength,
                                         password.data(), password.size(), Bytes(salt32),
                                         static_cast<unsigned long long>(opslimit),
                                         static_cast<std::size_t>(memlimit)) != 0)
    return std::nullopt;
  return out;
}

std::string RandomBytes(std::size_t n) {
  Ready();
  std::string out(n, '\0');
  randombytes_buf(out.data(), n);
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  Ready();
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Success alone is not enough: decoding also ends quietly at a character outside the alphabet,
  // which end then shows.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  Ready();
  const std::size_t size = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(size, '\0');
  sodium_bin2base64(out.data(), size, Bytes(bytes), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(size - 1);  // the terminating NUL
  return out;
}

void Wipe(void* data, std::size_t size) { sodium_memzero(data, size); }

}  // namespace vel::sodium
