// Patches and compressed files through libzstd: what MakeZstdPatch makes,
// ApplyZstdPatch turns back into the file, byte for byte and into exactly the buffer it
// is given; every frame that does not fit is refused with its kind; and the zstd program
// reads and writes the same format.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/delta/ZstdPatch.h"
#include "tests/support/CaseName.h"
#include "tests/support/MinisignTool.h"
#include "tests/support/TempDir.h"

namespace vel {
namespace {

std::string RandomBytes(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t word = random();
    std::memcpy(bytes.data() + i, &word, std::min<std::size_t>(8, size - i));
  }
  return bytes;
}

std::string Text(std::size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line)
    text += "Zeile " + std::to_string(line) + ": Vellumark aktualisiert sich selbst.\n";
  text.resize(size);
  return text;
}

// base with about one byte in a hundred changed, spread over the whole file, and a block
// of it moved from the front to the back.
std::string Changed(const std::string& base, std::uint64_t seed) {
  std::string target = base;
  std::mt19937_64 random(seed);
  for (std::size_t n = 0; n < base.size() / 100; n += 16) {
    const std::size_t at = random() % (base.size() - 16);
    for (std::size_t i = 0; i < 16; ++i) target[at + i] = static_cast<char>(random());
  }
  const std::size_t moved = target.size() / 20;
  return target.substr(moved) + target.substr(0, moved);
}

// Apply into a buffer with guard bytes behind it: the patch must fill exactly outSize.
PatchOutcome Apply(std::string_view base, std::string_view patch, std::size_t outSize, std::string& out) {
  std::string buffer(outSize + 64, '\x5a');
  PatchOutcome outcome = ApplyZstdPatch(base, patch, buffer.data(), outSize);
  EXPECT_EQ(buffer.substr(outSize), std::string(64, '\x5a')) << "written beyond the buffer";
  out = buffer.substr(0, outSize);
  return outcome;
}

TEST(ZstdPatch, IsAvailableWhereLibzstdIsBuiltIn) { EXPECT_TRUE(ZstdAvailable()); }

struct Files {
  std::string base, target;
};

struct RoundTripCase {
  const char* label;
  std::function<Files()> files;  // made when the case runs: some are megabytes
  int level;
  std::size_t largestPatch;  // bytes
};

std::ostream& operator<<(std::ostream& os, const RoundTripCase& c) { return os << c.label; }

class ZstdRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ZstdRoundTripTest, ApplyGivesTheTargetByteForByte) {
  const RoundTripCase& c = GetParam();
  const Files files = c.files();
  const std::string patch = MakeZstdPatch(files.base, files.target, c.level);
  EXPECT_LE(patch.size(), c.largestPatch);
  std::string out;
  const PatchOutcome applied = Apply(files.base, patch, files.target.size(), out);
  ASSERT_TRUE(applied) << applied.reason;
  EXPECT_EQ(applied.reason, "");
  EXPECT_TRUE(out == files.target) << "the result differs from the target";
}

Files OnePercentOf4MiB(std::uint64_t seed) {
  Files files{RandomBytes(4 << 20, 1), ""};
  files.target = Changed(files.base, seed);
  return files;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ZstdRoundTripTest,
    ::testing::Values(
        RoundTripCase{"compressed empty file", [] { return Files{"", ""}; }, 19, 16},
        RoundTripCase{"compressed one byte", [] { return Files{"", "x"}; }, 19, 16},
        RoundTripCase{"compressed text of a few KiB", [] { return Files{"", Text(6000)}; }, 19, 600},
        RoundTripCase{"patch to an empty file", [] { return Files{Text(3000), ""}; }, 19, 16},
        RoundTripCase{"patch to one byte", [] { return Files{Text(3000), "y"}; }, 19, 16},
        RoundTripCase{"patch of a few KiB of text", [] { return Files{Text(5000), Text(5000).insert(2500, "neu")}; },
                      19, 64},
        RoundTripCase{"patch of a few KiB of random bytes",
                      [] { return Files{RandomBytes(5000, 2), Changed(RandomBytes(5000, 2), 3)}; }, 19, 400},
        // 1 % of 4 MiB changed is about 42 KiB of new bytes; the whole file does not compress.
        RoundTripCase{"patch of 4 MiB with one percent changed and a block moved", [] { return OnePercentOf4MiB(4); },
                      19, 60 << 10},
        RoundTripCase{"patch at a quick level", [] { return OnePercentOf4MiB(5); }, 1, 80 << 10},
        RoundTripCase{"patch from an unrelated file", [] { return Files{RandomBytes(3000, 6), RandomBytes(3000, 7)}; },
                      19, 3100}),
    test::ByLabel());

// 24 MiB of base and target lie beyond what a quick level's match finder remembers; the
// long-distance matcher finds the block that moved across the whole file.
TEST(ZstdPatch, ALargeFileWithMovedBlocksGivesASmallPatch) {
  const std::string base = RandomBytes(12 << 20, 8);
  const std::string target = Changed(base, 9);
  const std::string patch = MakeZstdPatch(base, target, 3);
  EXPECT_LT(patch.size(), target.size() / 50);
  std::string out;
  ASSERT_TRUE(Apply(base, patch, target.size(), out));
  EXPECT_TRUE(out == target);
}

// A patch carries no record of its base (the listed hash of the result is the check):
// another base of the same length decodes to other bytes, and a patch that refers to a
// base it was not given is damaged.
TEST(ZstdPatch, AnotherBaseGivesOtherBytesAndNoBaseIsDamaged) {
  const std::string base = RandomBytes(20000, 10);
  const std::string target = Changed(base, 11);
  const std::string patch = MakeZstdPatch(base, target);
  std::string out;

  const PatchOutcome other = Apply(RandomBytes(20000, 12), patch, target.size(), out);
  EXPECT_TRUE(other) << other.reason;
  EXPECT_FALSE(out == target);

  const PatchOutcome none = Apply("", patch, target.size(), out);
  EXPECT_EQ(none.kind, PatchProblem::Damaged);
  EXPECT_TRUE(none.reason.starts_with("Der Patch ist beschädigt (")) << none.reason;

  const PatchOutcome shorter = Apply(base.substr(0, 100), patch, target.size(), out);
  EXPECT_EQ(shorter.kind, PatchProblem::Damaged) << shorter.reason;
}

TEST(ZstdPatch, ASizeOtherThanTheFramesIsWrongSize) {
  const std::string target = Text(1000);
  const std::string patch = MakeZstdPatch("", target);
  std::string out;
  for (const std::size_t size : {std::size_t{0}, target.size() - 1, target.size() + 1, target.size() * 2}) {
    const PatchOutcome applied = Apply("", patch, size, out);
    EXPECT_EQ(applied.kind, PatchProblem::WrongSize) << size;
    EXPECT_EQ(applied.reason,
              "Der Patch ergibt 1000 Bytes statt der erwarteten " + std::to_string(size) + " Bytes.");
  }
}

TEST(ZstdPatch, AFileBeyondTheLargestIsRefusedBeforeDecoding) {
  const std::string patch = MakeZstdPatch("", "x");
  const PatchOutcome applied = ApplyZstdPatch("", patch, nullptr, kMaxPatchedFile + 1);
  EXPECT_EQ(applied.kind, PatchProblem::TooLarge);
  EXPECT_EQ(applied.reason,
            "Der Patch ist für größere Dateien gemacht, als das Programm mit Patches aktualisiert (bis 1024 MiB).");
  EXPECT_THROW(MakeZstdPatch("", std::string_view(patch.data(), kMaxPatchedFile + 1)), std::runtime_error);
}

// Frames written byte by byte: magic number, frame header descriptor, window descriptor
// and content size as the format defines them, then one raw block of one byte ("!").
std::string Frame(unsigned char descriptor, std::string window, std::string contentSize) {
  return std::string("\x28\xB5\x2F\xFD", 4) + static_cast<char>(descriptor) + window + contentSize +
         std::string("\x09\x00\x00!", 4);
}
std::string Le64(std::uint64_t v) {
  std::string bytes;
  for (int i = 0; i < 8; ++i) bytes += static_cast<char>(v >> (8 * i));
  return bytes;
}
const std::string kWindow1K(1, '\0');          // 2^10 bytes
const std::string kWindow2G(1, char(21 << 3));  // 2^31 bytes, the largest allowed
const std::string kWindow4G(1, char(22 << 3));  // 2^32 bytes

struct FrameCase {
  const char* label;
  std::string patch;
  std::size_t outSize;
  PatchProblem kind;
};

std::ostream& operator<<(std::ostream& os, const FrameCase& c) { return os << c.label; }

class ZstdFrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(ZstdFrameTest, IsDecodedOrRefusedWithItsKind) {
  const FrameCase& c = GetParam();
  std::string out;
  const PatchOutcome applied = Apply("", c.patch, c.outSize, out);
  EXPECT_EQ(applied.kind, c.kind) << applied.reason;
  if (applied) {
    EXPECT_EQ(out, "!");
  } else {
    EXPECT_NE(applied.reason, "");
    if (c.kind == PatchProblem::Damaged) {
      EXPECT_TRUE(applied.reason.starts_with("Der Patch ist beschädigt (")) << applied.reason;
    }
  }
}

const std::string kGood = Frame(0xC0, kWindow1K, Le64(1));

INSTANTIATE_TEST_SUITE_P(
    Frames, ZstdFrameTest,
    ::testing::Values(
        FrameCase{"a frame written by hand", kGood, 1, PatchProblem::None},
        FrameCase{"single segment with a one byte size", Frame(0x20, "", std::string(1, '\1')), 1, PatchProblem::None},
        FrameCase{"the largest window", Frame(0xC0, kWindow2G, Le64(1)), 1, PatchProblem::None},
        FrameCase{"a window beyond twice the largest file", Frame(0xC0, kWindow4G, Le64(1)), 1, PatchProblem::TooLarge},
        FrameCase{"a window of 3.75 GiB", Frame(0xC0, std::string(1, char(21 << 3 | 7)), Le64(1)), 1,
                  PatchProblem::TooLarge},
        FrameCase{"a single segment of a terabyte", Frame(0xE0, "", Le64(1ull << 40)), 1, PatchProblem::TooLarge},
        FrameCase{"a huge window without a size", Frame(0x00, kWindow4G, ""), 1, PatchProblem::TooLarge},
        FrameCase{"no content size", Frame(0x00, kWindow1K, ""), 1, PatchProblem::Damaged},
        FrameCase{"a content size the blocks do not give", Frame(0xC0, kWindow1K, Le64(2)), 2, PatchProblem::Damaged},
        FrameCase{"empty", "", 1, PatchProblem::Damaged},
        FrameCase{"only the magic number", kGood.substr(0, 4), 1, PatchProblem::Damaged},
        FrameCase{"the header cut", kGood.substr(0, 9), 1, PatchProblem::Damaged},
        FrameCase{"the block cut", kGood.substr(0, kGood.size() - 1), 1, PatchProblem::Damaged},
        FrameCase{"a byte after the frame", kGood + "x", 1, PatchProblem::Damaged},
        FrameCase{"a second frame", kGood + kGood, 1, PatchProblem::Damaged},
        FrameCase{"a skippable frame", std::string("\x50\x2A\x4D\x18\x01\x00\x00\x00!", 9), 0, PatchProblem::Damaged},
        FrameCase{"another magic number", "\x28\xB5\x2F\xFE" + kGood.substr(4), 1, PatchProblem::Damaged},
        FrameCase{"a reserved bit set", Frame(0xC8, kWindow1K, Le64(1)), 1, PatchProblem::Damaged},
        FrameCase{"a dictionary identifier", Frame(0xC1, kWindow1K, std::string(1, '\7') + Le64(1)), 1,
                  PatchProblem::Damaged},
        FrameCase{"a reserved block type", Frame(0xC0, kWindow1K, Le64(1)).replace(14, 1, "\x0f"), 1,
                  PatchProblem::Damaged},
        FrameCase{"text", "Dies ist kein Patch.\n", 1, PatchProblem::Damaged}),
    test::ByLabel());

// Every byte of a real patch changed in turn: nothing is written beyond the buffer (the
// guard bytes), every refusal says why, and nearly every change is refused or gives
// other bytes. zstd has no checksum here (the frames carry none); a change that decodes
// to the same bytes is harmless, and any other the listed hash of the result catches.
TEST(ZstdPatch, ChangedBytesOfAPatchAreRefusedOrGiveOtherBytes) {
  const std::string base = Text(4000);
  std::string target = base;
  target.replace(1000, 20, "zwanzig neue Zeichen");
  target += RandomBytes(200, 13);
  const std::string patch = MakeZstdPatch(base, target);
  ASSERT_GT(patch.size(), 100u);
  int refused = 0, other = 0, same = 0;
  for (std::size_t at = 0; at < patch.size(); ++at) {
    for (const unsigned char flip : {0x01, 0x80, 0xFF}) {
      std::string changed = patch;
      changed[at] = static_cast<char>(changed[at] ^ flip);
      std::string out;
      const PatchOutcome applied = Apply(base, changed, target.size(), out);
      if (!applied) {
        ++refused;
        EXPECT_NE(applied.reason, "");
      } else {
        ++(out == target ? same : other);
      }
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_LE(same * 50, refused + other) << "more than 2 % of the changes made no difference";
}

#ifdef VEL_ZSTD_PROGRAM
// The zstd program (zstd --patch-from) as the independent peer of the format.
class ZstdProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(VEL_ZSTD_PROGRAM).empty()) GTEST_SKIP() << "the zstd program was not found at configure time";
  }
  test::TempDir dir;
  const std::string base = RandomBytes(300000, 14);
  const std::string target = Changed(base, 15);
};

TEST_F(ZstdProgramTest, APatchOfTheProgramIsApplied) {
  const std::string old = dir.Write("old", base), now = dir.Write("new", target), patch = dir.File("patch");
  std::string output;
  ASSERT_EQ(test::RunProgram({VEL_ZSTD_PROGRAM, "-q", "-19", "--patch-from=" + old, now, "-o", patch}, &output), 0)
      << output;
  const std::string bytes = test::ReadFileBytes(patch);
  EXPECT_LT(bytes.size(), target.size() / 20);
  std::string out;
  const PatchOutcome applied = Apply(base, bytes, target.size(), out);
  ASSERT_TRUE(applied) << applied.reason;
  EXPECT_TRUE(out == target);
}

TEST_F(ZstdProgramTest, APatchMadeHereIsDecodedByTheProgram) {
  for (const bool withBase : {true, false}) {
    const std::string old = dir.Write("old", base);
    const std::string patch = dir.Write("patch", MakeZstdPatch(withBase ? base : "", target));
    const std::string out = dir.File("out");
    std::vector<std::string> args = {VEL_ZSTD_PROGRAM, "-q", "-f", "-d", patch, "-o", out};
    if (withBase) args.push_back("--patch-from=" + old);
    std::string output;
    ASSERT_EQ(test::RunProgram(args, &output), 0) << output;
    EXPECT_TRUE(test::ReadFileBytes(out) == target) << (withBase ? "patch" : "compressed file");
  }
}
#endif

}  // namespace
}  // namespace vel
