// ZstdPatch.h where the build has no libzstd (Windows: Debian packages none for MinGW):
// nothing is decoded, so every entry arrives as its full file.
#include "engine/delta/ZstdPatch.h"

#include <stdexcept>

namespace vel {

bool ZstdAvailable() { return false; }

PatchOutcome ApplyZstdPatch(std::string_view, std::string_view, char*, std::size_t) {
  return PatchOutcome::Failed(PatchProblem::Unavailable,
                              "Dieses Programm kann keine Patches anwenden (ohne zstd gebaut).");
}

std::string MakeZstdPatch(std::string_view, std::string_view, int) {
  throw std::runtime_error("zstd patch: this build has no libzstd");
}

}  // namespace vel
