/*
 * Feeds the same bytes to StreamHasher in pieces and to Sha256 at once and expects equal digests.
 * Each stream runs Start, with the size if it is known, then Update for each piece, then
 * FinishHex. One hasher can serve several streams, and a new Start drops whatever an unfinished
 * one left behind.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "engine/crypto/Sha256.h"
#include "engine/crypto/StreamHasher.h"

namespace vel {
namespace {

// The size is also the seed, so a failing case sees the same bytes on the next run.
std::string Bytes(std::size_t n) {
  std::mt19937 gen(static_cast<unsigned>(n));
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

struct StreamCase {
  std::size_t size;
  std::size_t piece;
  bool sizeKnown;
};

class StreamHasherTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamHasherTest, SameDigestAsAtOnce) {
  const StreamCase& c = GetParam();
  const std::string data = Bytes(c.size);
  StreamHasher hasher;
  hasher.Start(c.sizeKnown ? std::optional<std::uint64_t>(c.size) : std::nullopt);
  // The last piece is shorter where the size does not divide evenly: 1000 bytes by 7 give 142 full
  // pieces and one of 6. With size 0 there is no Update at all.
  for (std::size_t at = 0; at < data.size(); at += c.piece)
    hasher.Update(data.data() + at, std::min(c.piece, data.size() - at));
  EXPECT_EQ(hasher.FinishHex(), Sha256::Hex(data));
}

// kInlineLimit and one byte more test both sides of that boundary.
INSTANTIATE_TEST_SUITE_P(
    Streams, StreamHasherTest,
    ::testing::Values(StreamCase{0, 1, true}, StreamCase{0, 1, false}, StreamCase{1000, 7, true},
                      StreamCase{StreamHasher::kInlineLimit, 65536, true},
                      StreamCase{StreamHasher::kInlineLimit + 1, 65536, true},
                      StreamCase{5 * 1024 * 1024 + 3, 512 * 1024, true}, StreamCase{3 * 1024 * 1024, 1000, false},
                      StreamCase{2 * 1024 * 1024, 2 * 1024 * 1024, false}),
    [](const auto& info) {
      return std::to_string(info.param.size) + "_in_" + std::to_string(info.param.piece) +
             (info.param.sizeKnown ? "_known" : "_unknown");
    });

TEST(StreamHasher, AStreamLeftUnfinishedDoesNotSpillIntoTheNext) {
  const std::string first = Bytes(3 * 1024 * 1024), second = Bytes(1024 * 1024 + 5);
  StreamHasher hasher;
  hasher.Start(std::nullopt);
  hasher.Update(first.data(), first.size());  // abandoned, as a failed download is
  hasher.Start(second.size());
  hasher.Update(second.data(), second.size());
  EXPECT_EQ(hasher.FinishHex(), Sha256::Hex(second));
  hasher.Start(3);
  hasher.Update("abc", 3);
  EXPECT_EQ(hasher.FinishHex(), Sha256::Hex("abc"));
}

}  // namespace
}  // namespace vel
