// The build without libzstd (Windows): it says so, decodes nothing and makes nothing,
// so that every entry takes its full file.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/delta/ZstdPatch.h"

namespace vel {
namespace {

TEST(ZstdUnavailable, NothingIsDecodedOrMade) {
  EXPECT_FALSE(ZstdAvailable());
  // A real frame of "!" (raw block), which a build with libzstd decodes.
  const std::string frame("\x28\xB5\x2F\xFD\x20\x01\x09\x00\x00!", 10);
  char out[2] = {'a', 'b'};
  const PatchOutcome applied = ApplyZstdPatch("", frame, out, 1);
  EXPECT_EQ(applied.kind, PatchProblem::Unavailable);
  EXPECT_EQ(applied.reason, "Dieses Programm kann keine Patches anwenden (ohne zstd gebaut).");
  EXPECT_EQ(std::string(out, 2), "ab");
  EXPECT_THROW(MakeZstdPatch("a", "b"), std::runtime_error);
}

}  // namespace
}  // namespace vel
