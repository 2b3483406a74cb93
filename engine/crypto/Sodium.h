#pragma once
// The one place that calls libsodium: Ed25519, BLAKE2b, scrypt, base64 and
// random bytes, in the shapes minisign-compatible keys and signatures need.
// The Windows build implements the verifying half (Ed25519Verify, Blake2b, base64,
// Wipe) with libgcrypt in Gcrypt.cpp; signing, key making, scrypt and random bytes are
// the publisher's, which is built on Linux only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vel::sodium {

using Ed25519PublicKey = std::array<unsigned char, 32>;
using Ed25519SecretKey = std::array<unsigned char, 64>;  // seed followed by public key
using Ed25519Signature = std::array<unsigned char, 64>;

bool Ed25519Verify(const Ed25519Signature& signature, std::string_view message,
                   const Ed25519PublicKey& key);
Ed25519Signature Ed25519Sign(std::string_view message, const Ed25519SecretKey& key);
// The public key that belongs to the secret key's seed.
Ed25519PublicKey Ed25519PublicOf(const Ed25519SecretKey& key);
Ed25519SecretKey Ed25519NewSecretKey();

// Unkeyed BLAKE2b with an output of outLength bytes (16..64).
std::string Blake2b(std::string_view data, std::size_t outLength);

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

// Standard base64 with padding. Nothing for text that is not exactly that (blanks,
// line breaks and stray characters included).
std::optional<std::string> Base64Decode(std::string_view text);
std::string Base64Encode(std::string_view bytes);

// Overwrites secret bytes so they do not outlive their use in memory.
void Wipe(void* data, std::size_t size);

}  // namespace vel::sodium
