/*
 * Turns base64 lines into minisign keys and keeps one list of them for the process. The built-in
 * lines are parsed on first use; the testing guard overwrites that same list, so references handed
 * out earlier see the change.
 */
#include "engine/PublicKeys.h"

#include <stdexcept>

namespace vel {

namespace {

std::vector<minisign::PublicKey> Parse(const std::vector<std::string>& lines) {
  std::vector<minisign::PublicKey> keys;
  for (const std::string& line : lines) {
    std::optional<minisign::PublicKey> key = minisign::ParsePublicKey(line);
    if (!key) throw std::runtime_error("\"" + line + "\" ist kein öffentlicher minisign-Schlüssel");
    keys.push_back(*key);
  }
  return keys;
}

std::vector<minisign::PublicKey>& InForce() {
  static std::vector<minisign::PublicKey> keys = Parse(BuiltInPublicKeyLines());
  return keys;
}

}  // namespace

const std::vector<minisign::PublicKey>& TrustedPublicKeys() { return InForce(); }

PublicKeysForTesting::PublicKeysForTesting(const std::vector<std::string>& base64Lines)
    : saved_(InForce()) {
  // Parse finishes before the assignment, so a malformed line throws with the list unchanged.
  InForce() = Parse(base64Lines);
}

PublicKeysForTesting::~PublicKeysForTesting() { InForce() = saved_; }

}  // namespace vel
