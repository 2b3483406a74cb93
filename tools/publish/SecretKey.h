#pragma once
// minisign's secret-key file, read and written as minisign does, so that keys move
// freely between update-publish and the minisign tool:
//   "Ed" | kdf "Sc" (scrypt) or two NULs (no password) | "B2" | salt[32] |
//   opslimit[8] | memlimit[8] | key id[8], Ed25519 secret key[64], checksum[32]
// where the last 104 bytes are XORed with scrypt(password) when a password is set,
// and the checksum is BLAKE2b-256 of "Ed", key id and secret key.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/Minisign.h"
#include "tools/publish/KeyCrypto.h"

namespace vel::publish {

class SecretKey {
 public:
  // A new random key.
  static SecretKey Generate();
  // The text of a .key file. askPassword is called only for an encrypted key. Throws
  // std::runtime_error saying what is wrong (not a key, wrong password, ...).
  static SecretKey Parse(const std::string& text, const std::function<std::string()>& askPassword);

  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  SecretKey(SecretKey&& other) noexcept;
  SecretKey& operator=(SecretKey&&) = delete;
  ~SecretKey();

  minisign::PublicKey Public() const;
  // The .key file's text; an empty password writes it unencrypted.
  std::string Format(const std::string& password,
                     std::uint64_t opslimit = crypto::kScryptOpsSensitive,
                     std::uint64_t memlimit = crypto::kScryptMemSensitive) const;
  // A prehashed ("ED") signature of message with the trusted comment.
  minisign::Signature Sign(std::string_view message, const std::string& trustedComment) const;

 private:
  SecretKey() = default;
  minisign::KeyId id_{};
  crypto::Ed25519SecretKey key_{};
};

// The .pub file's text.
std::string FormatPublicKeyFile(const minisign::PublicKey& key);

}  // namespace vel::publish
