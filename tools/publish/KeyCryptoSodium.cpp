// The publisher's half of libsodium (KeyCrypto.h); the checking half is the engine's,
// engine/crypto/SignatureCryptoSodium.cpp.
#include "tools/publish/KeyCrypto.h"

#include <sodium.h>

#include "engine/crypto/SodiumCalls.h"

#include <cstdint>
#include <stdexcept>

namespace vel::crypto {

// SodiumReady stands first in each function of this half, as libsodium has to be initialised
// before its other calls.
Ed25519Signature Ed25519Sign(std::string_view message, const Ed25519SecretKey& key) {
  SodiumReady();
  Ed25519Signature signature{};
  crypto_sign_detached(signature.data(), nullptr, SodiumBytes(message), message.size(), key.data());
  return signature;
}

Ed25519PublicKey Ed25519PublicOf(const Ed25519SecretKey& key) {
  SodiumReady();
  Ed25519PublicKey pk{};
  Ed25519SecretKey sk{};
  // Reads only the first 32 bytes of key, the seed, and computes the public key anew. The copy
  // stored in the last 32 bytes is not consulted, so the result can be compared with it.
  crypto_sign_seed_keypair(pk.data(), sk.data(), key.data());
  // The call also fills in a second full copy of the secret key, which is not needed and should
  // not stay in memory.
  Wipe(sk.data(), sk.size());
  return pk;
}

Ed25519SecretKey Ed25519NewSecretKey() {
  SodiumReady();
  Ed25519PublicKey pk{};
  Ed25519SecretKey sk{};
  // pk is dropped because sk already ends with the same public key.
  crypto_sign_keypair(pk.data(), sk.data());
  return sk;
}

std::optional<std::string> Scrypt(std::string_view password, std::string_view salt32,
                                  std::uint64_t opslimit, std::uint64_t memlimit,
                                  std::size_t outLength) {
  SodiumReady();
  // libsodium takes the salt as a bare pointer and reads a fixed 32 bytes, so a shorter one would
  // be read past its end.
  if (salt32.size() != crypto_pwhash_scryptsalsa208sha256_SALTBYTES) return std::nullopt;
  // Matters where size_t has 32 bits: the cast below would cut a larger memlimit down and derive
  // another key without an error.
  if (opslimit > SIZE_MAX || memlimit > SIZE_MAX) return std::nullopt;
  std::string out(outLength, '\0');
  // A result other than 0 means that the derivation failed, for instance for want of memory; the
  // caller gets nothing instead of a string of zero bytes.
  if (crypto_pwhash_scryptsalsa208sha256(reinterpret_cast<unsigned char*>(out.data()), outLength,
                                         password.data(), password.size(), SodiumBytes(salt32),
                                         static_cast<unsigned long long>(opslimit),
                                         static_cast<std::size_t>(memlimit)) != 0)
    return std::nullopt;
  return out;
}

std::string RandomBytes(std::size_t n) {
  SodiumReady();
  std::string out(n, '\0');
  randombytes_buf(out.data(), n);
  return out;
}

}  // namespace vel::crypto
