#pragma once
// The smaller downloads of a release (update-publish --patch-from, --compress): zstd
// patches against the files of older releases and zstd-compressed copies of the files,
// written into the published folder and listed as the values of section UpdatePatches.
// The plain files and their UpdateFiles entries stay as they are, so wizards that do not
// read the section install the release as before.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/publish/BaseUrl.h"
#include "tools/publish/FileDigest.h"

namespace vel::publish {

struct PatchOptions {
  // Older release folders, the most recent first: when an entry's value would grow
  // beyond what the reader takes in, the patches of the folders named last are dropped.
  std::vector<std::filesystem::path> bases;
  bool compress = false;
  std::optional<int> level;  // zstd's level; nothing: MakeZstdPatch's own
};

// What is worth a patch or a compressed copy: one smaller than these fractions of the
// file it stands for (numerator / 100).
inline constexpr std::uint64_t kPatchWorthPercent = 80;
inline constexpr std::uint64_t kCompressedWorthPercent = 90;

struct PatchSummary {
  std::vector<std::string> values;  // per release file: its UpdatePatches value, or ""
  std::size_t patches = 0;
  std::uint64_t patchBytes = 0;
  std::uint64_t patchedFileBytes = 0;  // the full files those patches stand for
  std::size_t compressed = 0;
  std::uint64_t compressedBytes = 0;
  std::uint64_t compressedFileBytes = 0;
  std::vector<std::string> warnings;  // English, one line each
};

// Checks the options and the base folders (see ListPatchBaseFiles); throws
// std::runtime_error with the reason. Writes nothing.
void CheckPatchOptions(const PatchOptions& options);

// Makes the patches and compressed copies of files (release-relative paths, with their
// digests) and writes them below outFolder:
//   <filesRoot>patches/<path>.<first 16 hex digits of the base's SHA-256>.zst
//   <filesRoot><path>.zst
// with URLs below baseUrl. One patch per distinct older content of the same path that
// differs from the new one, is not empty, and with the new one lies within
// kMaxPatchedFile. Throws std::runtime_error when a file cannot be read or written.
PatchSummary WritePatches(const PatchOptions& options, const std::filesystem::path& releaseFolder,
                          const std::vector<std::string>& files, const std::vector<FileDigest>& digests,
                          const BaseUrl& base, const std::string& filesRoot,
                          const std::filesystem::path& outFolder);

}  // namespace vel::publish
