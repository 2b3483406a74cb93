#pragma once
// The vendor's minisign public keys (several while a key is being replaced): with at
// least one, update information must carry a valid signature by one of them. They are
// built in from the CMake setting VELLUMARK_UPDATE_PUBLIC_KEYS.

#include <string>
#include <vector>

#include "engine/Minisign.h"

namespace vel {

// The base64 lines as the build wrote them (generated source).
const std::vector<std::string>& BuiltInPublicKeyLines();

// The keys in force; empty when the build has none. A built-in line that is no
// minisign public key is thrown as std::runtime_error (the build checks them first).
const std::vector<minisign::PublicKey>& TrustedPublicKeys();

// Test-only: replaces the keys in force until the guard ends.
class PublicKeysForTesting {
 public:
  explicit PublicKeysForTesting(const std::vector<std::string>& base64Lines);
  ~PublicKeysForTesting();
  PublicKeysForTesting(const PublicKeysForTesting&) = delete;
  PublicKeysForTesting& operator=(const PublicKeysForTesting&) = delete;

 private:
  std::vector<minisign::PublicKey> saved_;
};

}  // namespace vel
