#pragma once
// One file of an update, and the list of them that the engine owns and shares.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vel {

// A smaller download that makes an entry's file (section UpdatePatches): one zstd frame
// that decodes to exactly the entry's file, given as its reference the installed file
// whose SHA-256 is Base; with Base empty, the whole file compressed.
struct rUpdatePatch {
  std::string URL;
  std::string Base;        // 64 lowercase hex digits; "" for the compressed whole file
  std::uint64_t Size = 0;  // of the patch itself
  std::string Sha256;      // of the patch itself, 64 lowercase hex digits
};

struct rUpdateFiles {
  std::string FileName;    // target path, absolute once the placeholder is expanded
  std::string URL;         // where the new content is downloaded from
  std::string TempFile;    // downloaded content; empty until downloaded
  std::string BackupFile;  // old content; empty when there is none
  // Optional third and fourth pieces of the entry: what the download must be.
  std::string Sha256 = {};           // 64 lowercase hex digits; empty when not listed
  std::optional<std::uint64_t> Size = {};  // bytes; nothing when not listed
  // Smaller ways to the same file, in the order listed; only for entries that list size
  // and hash (the result is checked against them).
  std::vector<rUpdatePatch> Patches = {};
  // Set: the entry is a symbolic link with this content (relative, staying inside the
  // program folder), made by the run itself; nothing is downloaded for it, URL is empty.
  std::string LinkContent = {};
};

using TUpdateFiles = std::vector<rUpdateFiles>;

}  // namespace vel
