#pragma once
// What making keys and signing need of cryptography, beside the checking half the
// engine has (engine/crypto/SignatureCrypto.h): Ed25519 signing and key making, the
// scrypt that encrypts a secret key file, and random bytes. The publisher's alone; the
// wizard never signs. Implemented over libsodium (KeyCryptoSodium.cpp).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/crypto/SignatureCrypto.h"

namespace vel::crypto {

using Ed25519SecretKey = std::array<unsigned char, 64>;  // seed followed by public key

Ed25519Signature Ed25519Sign(std::string_view message, const Ed25519SecretKey& key);
// The public key that belongs to the secret key's seed.
Ed25519PublicKey Ed25519PublicOf(const Ed25519SecretKey& key);
Ed25519SecretKey Ed25519NewSecretKey();

// scrypt (Salsa20/8, SHA-256) as libsodium's high-level call derives its parameters
// from opslimit and memlimit. Nothing when the limits are out of range or memory short.
std::optional<std::string> Scrypt(std::string_view password, std::string_view salt32,
                                  std::uint64_t opslimit, std::uint64_t memlimit,
                                  std::size_t outLength);
// The limits minisign uses for new keys, and the light ones for tests.
inline constexpr std::uint64_t kScryptOpsSensitive = 33554432;
inline constexpr std::uint64_t kScryptMemSensitive = 1073741824;
inline constexpr std::uint64_t kScryptOpsInteractive = 524288;
inline constexpr std::uint64_t kScryptMemInteractive = 16777216;

std::string RandomBytes(std::size_t n);

}  // namespace vel::crypto
