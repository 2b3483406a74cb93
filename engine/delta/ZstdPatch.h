#pragma once
// Patches and compressed files in zstd's format, through libzstd (the one place that
// includes it). A patch is a zstd frame made with the old file as its reference prefix
// ("zstd --patch-from"): decoding it needs the old file's bytes and gives the new file;
// a compressed file is the same without a reference. Both are decoded in one step into a
// buffer of the new file's exact size, so the decoder keeps no window of its own: what it
// holds beside the three buffers (the old file, the patch, the new file, which the
// caller maps from their files) is its context, under 1 MiB.
//
// Where libzstd is not built in (the Windows build: Debian has no libzstd for MinGW),
// ZstdAvailable() is false and nothing is ever decoded; callers take the full file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Outcome.h"

namespace vel {

// The largest file a patch is made for or applied to: the reference and the new file
// together must lie within zstd's largest window (2 GiB).
inline constexpr std::uint64_t kMaxPatchedFile = 1ull << 30;

enum class PatchProblem {
  None,
  Unavailable,  // no libzstd in this build
  Damaged,      // not a zstd frame, or one that does not decode with this reference
  WrongSize,    // decodes to more or fewer bytes than expected
  TooLarge,     // asks for a window beyond kMaxPatchedFile * 2
};
using PatchOutcome = Outcome<PatchProblem>;

bool ZstdAvailable();

// Decodes patch with base as its reference (empty: none) into out, which it must fill
// exactly: out's size is the listed size of the new file. reason is German.
PatchOutcome ApplyZstdPatch(std::string_view base, std::string_view patch, char* out,
                            std::size_t outSize);

// The publisher's side. A patch that turns base into target (base empty: target
// compressed), as one frame that records target's size; long-distance matching and a
// window over base and target together, so that moved blocks of a large file are found.
// level: zstd's compression level (19 for a release; lower for quick tests), at most 9
// once base and target together pass 16 MiB (level 19 would take minutes). Throws
// std::runtime_error (English) when libzstd fails or the files exceed kMaxPatchedFile.
std::string MakeZstdPatch(std::string_view base, std::string_view target, int level = 19);

}  // namespace vel
