#pragma once
// What the wizard checks a downloaded file against: its size and SHA-256.

#include <cstdint>
#include <filesystem>
#include <string>

namespace vel::publish {

struct FileDigest {
  std::string sha256;  // 64 lowercase hex digits
  std::uint64_t size = 0;
};

// Reads the file once, in pieces. Throws std::runtime_error when it cannot be read.
FileDigest DigestOf(const std::filesystem::path& file);

}  // namespace vel::publish
