#pragma once
// Signing a published folder's update information, attaching a signature made by the
// minisign tool, and checking a published folder as the wizard would.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/publish/SecretKey.h"

namespace vel::publish {

// The environment variable that holds the password of an encrypted secret key.
inline constexpr const char* kPasswordVariable = "UPDATE_PUBLISH_PASSWORD";

// The password from kPasswordVariable, else asked on the terminal. Throws when
// neither is there.
std::string PasswordFromEnvironmentOrTerminal(const std::string& prompt);

// Reads a .key file; an encrypted one asks askPassword.
SecretKey LoadSecretKey(const std::filesystem::path& file, const std::function<std::string()>& askPassword);

// "timestamp:<seconds>\tfile:update.php", as minisign writes its trusted comments.
std::string DefaultTrustedComment(std::int64_t now);

// The update information followed by its [Signature] section. text must end in a
// line break and hold no [Signature] line of its own.
std::string SignInformation(const std::string& text, const SecretKey& key, const std::string& trustedComment);

// Appends the signature of a .minisig file (by default <info>.minisig beside the
// update information, which is then removed) to the published update information.
// Returns the key id the signature names.
std::string AttachSignature(const std::filesystem::path& published, std::filesystem::path minisigFile);

struct VerifyReport {
  std::string version;
  std::size_t files = 0;
  std::uint64_t bytes = 0;
  std::string keyId;
  std::string trustedComment;
  std::vector<std::string> problems;  // empty: the wizard would accept and install it
  std::vector<std::string> warnings;  // accepted, but worth a second look
};

// Checks the signature with the public key (a .pub file's text or its base64 line),
// reads the signed part as the wizard does, and compares every listed file that lies
// in the folder (the download URL's path below it) with its size and hash. Signed
// information without an expiry is a warning.
VerifyReport VerifyPublished(const std::filesystem::path& published, const std::string& publicKey,
                             std::int64_t now);

}  // namespace vel::publish
