#pragma once
// What of an update really has to travel: for each entry, whether the installed file is
// already the listed one (nothing to do), a patch the installed file can take (or the
// compressed whole file), or the whole file. Decided from the installed files' SHA-256,
// computed before the first download; the flow uses it for the offer ("Download: 1,2 MB
// statt 48,5 MB"), the run again for itself (a file may change in between; the
// decision of the run is the one that counts). Each choice is safe to get wrong: a
// patch's result is checked against the entry's size and hash, and a failed patch falls
// back to the whole file; a file is only "unchanged" when its hash is the listed one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/UpdateTypes.h"

namespace vel {

struct PlannedFile {
  enum class Way { Full, Patch, Unchanged };
  Way way = Way::Full;
  std::size_t patch = 0;  // Patch: the index into the entry's Patches
  // The installed file's SHA-256, where it was read ("" for none: missing, no plain file,
  // not readable, or not needed); for the log and tests.
  std::string installedSha256;
};

struct DownloadPlan {
  std::vector<PlannedFile> files;  // one per entry, in list order
  // Bytes that travel: patches, whole files, nothing for unchanged ones. Unknown when a
  // whole file that does travel lists no size.
  std::optional<std::uint64_t> travel;
  // Bytes of every entry's whole file, unknown when one lists no size.
  std::optional<std::uint64_t> full;
  std::size_t unchanged = 0;  // entries with nothing to do
};

// A link entry travels nothing; it is unchanged when its target is a symbolic link with
// its content already (read, never followed).
// targets[i]: entry i's checked path (InstallPaths), "" where it is not to be read.
// Only entries that list size and hash are looked at; an installed file is read when its
// size is the listed one (it may be unchanged) or the entry has patches with a base
// (it may be one), and only through Platform::ReadInPieces (no link, no pipe). A patch is
// chosen only where ZstdAvailable() and the new file is at most kMaxPatchedFile; of
// several, the smallest that applies. reading(i) is called before entry i's file is read
// (for a status line and to give up: false stops the plan, leaving the rest Full).
DownloadPlan PlanDownloads(const TUpdateFiles& files, const std::vector<std::string>& targets,
                           const std::function<bool(std::size_t)>& reading = {});

}  // namespace vel
