/*
 * Computes the size and SHA-256 of a file in one pass, holding one buffer of 1 MiB instead of the
 * whole file.
 */
#include "tools/publish/FileDigest.h"

#include <fstream>
#include <stdexcept>
#include <vector>

#include "engine/crypto/Sha256.h"

namespace vel::publish {

FileDigest DigestOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read '" + file.string() + "'");
  Sha256 hash;
  FileDigest digest;
  std::vector<char> buffer(1 << 20);
  while (in) {
    // The last read usually comes up short and ends the loop, yet gcount still counts its bytes,
    // so they are hashed too. An empty file adds nothing and gives size 0.
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize n = in.gcount();
    hash.Update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    digest.size += static_cast<std::uint64_t>(n);
  }
  // Reaching the end sets the eof and fail flags but not bad, so this catches only a real read
  // error.
  if (in.bad()) throw std::runtime_error("cannot read '" + file.string() + "'");
  digest.sha256 = hash.FinishHex();
  return digest;
}

}  // namespace vel::publish
