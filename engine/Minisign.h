#pragma once
// minisign's public-key and signature forms, and verifying a message against them.
// A public key is the base64 of "Ed", an 8-byte key id and the 32-byte Ed25519 key.
// A signature is four lines: an untrusted comment, the base64 of "Ed" (the message
// signed as it is) or "ED" (its BLAKE2b-512 signed), key id and 64-byte signature, the
// trusted comment, and the base64 of a signature over signature and trusted comment.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/crypto/SignatureCrypto.h"

namespace vel::minisign {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId id{};
  crypto::Ed25519PublicKey key{};
};

struct Signature {
  bool prehashed = true;  // "ED"
  KeyId keyId{};
  crypto::Ed25519Signature signature{};
  std::string trustedComment;  // without "trusted comment: "
  crypto::Ed25519Signature globalSignature{};
};

// The base64 line of a .pub file (blanks around it allowed). Nothing when malformed.
std::optional<PublicKey> ParsePublicKey(std::string_view base64);
// A .pub file's text or just its base64 line.
std::optional<PublicKey> ParsePublicKeyText(std::string_view text);
std::string FormatPublicKey(const PublicKey& key);  // the base64 line

// The key id as minisign prints it: the little-endian number in capital hex digits,
// without leading zeros.
std::string KeyIdText(const KeyId& id);

// The base64 of the signature line and of the global signature line.
std::optional<Signature> ParseSignature(std::string_view signatureLine, std::string trustedComment,
                                        std::string_view globalSignatureLine);
// The four lines of a .minisig file, with or without a final line break.
std::optional<Signature> ParseSignatureFile(std::string_view text, std::string* untrustedComment = nullptr);
std::string FormatSignatureLine(const Signature& signature);
std::string FormatGlobalSignatureLine(const Signature& signature);

enum class VerifyOutcome {
  Valid,
  UnknownKey,            // signed by none of the keys
  BadSignature,          // the message is not what was signed
  BadTrustedComment,     // the trusted comment is not what was signed
};

VerifyOutcome Verify(std::string_view message, const Signature& signature,
                     const std::vector<PublicKey>& keys);

}  // namespace vel::minisign
