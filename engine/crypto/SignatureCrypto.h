#pragma once
// What checking a minisign signature needs of cryptography: Ed25519 verification,
// BLAKE2b, base64 and wiping secret bytes. One implementation per build:
// SignatureCryptoSodium.cpp (libsodium) on Linux, CryptoGcrypt.cpp (libgcrypt) on
// Windows; both refuse the same signatures and the same base64 spellings. Making keys
// and signing are the publisher's (tools/publish/KeyCrypto.h).

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vel::crypto {

using Ed25519PublicKey = std::array<unsigned char, 32>;
using Ed25519Signature = std::array<unsigned char, 64>;

bool Ed25519Verify(const Ed25519Signature& signature, std::string_view message,
                   const Ed25519PublicKey& key);

// Unkeyed BLAKE2b with an output of outLength bytes (the Windows build has 20, 32, 48
// and 64 only); another length is thrown as std::invalid_argument.
std::string Blake2b(std::string_view data, std::size_t outLength);

// Standard base64 with padding. Nothing for text that is not exactly that (blanks,
// line breaks and stray characters included).
std::optional<std::string> Base64Decode(std::string_view text);
std::string Base64Encode(std::string_view bytes);

// Overwrites secret bytes so they do not outlive their use in memory.
void Wipe(void* data, std::size_t size);

}  // namespace vel::crypto
