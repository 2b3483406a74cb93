#pragma once
// Releases that share files: in a content-addressed published folder every file lies
// under <base URL path>/<sha256 of its bytes>, so a file that did not change between
// releases keeps its name and URL (a CDN caches it for ever) and is stored once. Several
// releases are published into the same folder; a record of them (kReleaseRecordPath)
// says which files each one names, so that old ones can be pruned.
//
// Order of a publication, so that a web server serving the folder meanwhile never
// hands out an answer whose files are missing: new files first (each under a temporary
// name, then renamed), then the update information (the same way: the switch), then
// the record, then pruning.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/publish/FileDigest.h"

namespace vel::publish {

// Where the record lies inside a published folder. One line per release, oldest first:
// "<version> <sha256> <sha256> ..." (the hashes of the files it names).
inline constexpr const char* kReleaseRecordPath = "releases.txt";

struct ReleaseRecordLine {
  std::string version;
  std::vector<std::string> hashes;
};

// The record of out; empty when there is none. Throws when it cannot be read as one.
std::vector<ReleaseRecordLine> ReadReleaseRecord(const std::filesystem::path& out);

// Throws unless out is absent, empty, or holds a release record (a folder published
// content-addressed before).
void CheckContentAddressedFolder(const std::filesystem::path& out);

struct StoredFiles {
  std::size_t added = 0;    // written now
  std::size_t present = 0;  // already there with these bytes
  std::uint64_t addedBytes = 0;
};

// Stores each source file as filesFolder/<its sha256> unless a file of that name with
// those bytes is there already (one with other bytes is replaced).
StoredFiles StoreByHash(const std::vector<std::filesystem::path>& sources, const std::vector<FileDigest>& digests,
                        const std::filesystem::path& filesFolder);

// Moves every file below staging (patches and compressed copies as WritePatches wrote
// them there) into filesFolder/<its sha256>, removes staging, and points the URL of each
// group of the UpdatePatches values (URL;base;size;sha256) at baseUrl/<sha256>. Returns
// the hashes the values name, for the release record.
std::vector<std::string> AddressPatches(std::vector<std::string>& values, const std::filesystem::path& staging,
                                        const std::filesystem::path& filesFolder, const std::string& baseUrl,
                                        StoredFiles& stored);

// Appends the release (replacing a last line of the same version).
void RecordRelease(const std::filesystem::path& out, const ReleaseRecordLine& release);

// Keeps the last `keep` releases of the record (keep >= 1) and removes every file of
// filesFolder that is named like a hash and named by none of them. Returns how many
// files were removed.
std::size_t PruneReleases(const std::filesystem::path& out, const std::filesystem::path& filesFolder,
                          std::size_t keep);

// Writes path through a temporary file in its folder and one rename, so a reader sees
// the old content or the new, never a part.
void WriteAtomically(const std::filesystem::path& path, const std::string& text);

}  // namespace vel::publish
