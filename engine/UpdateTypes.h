#pragma once
// One file of an update, and the list of them that the engine owns and shares.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vel {

struct rUpdateFiles {
  std::string FileName;    // target path, absolute once the placeholder is expanded
  std::string URL;         // where the new content is downloaded from
  std::string TempFile;    // downloaded content; empty until downloaded
  std::string BackupFile;  // old content; empty when there is none
  // Optional third and fourth pieces of the entry: what the download must be.
  std::string Sha256 = {};           // 64 lowercase hex digits; empty when not listed
  std::optional<std::uint64_t> Size = {};  // bytes; nothing when not listed
};

using TUpdateFiles = std::vector<rUpdateFiles>;

}  // namespace vel
