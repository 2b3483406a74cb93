/*
 * Checks Sha256 against fixed digests, in one call and fed in pieces, and that FinishHex and Reset
 * both leave the object ready for the next message.
 */
#include <gtest/gtest.h>

#include "engine/crypto/Sha256.h"

namespace vel {
namespace {

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(Sha256::Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256::Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, PiecesGiveTheDigestOfTheWholeAndFinishingStartsOver) {
  Sha256 sha;
  const std::string a(1000, 'a');
  // A piece of 1000 bytes is no multiple of SHA-256's 64-byte block, so leftover bytes must carry
  // over from piece to piece.
  for (int i = 0; i < 1000; ++i) sha.Update(a);  // one million "a"
  EXPECT_EQ(sha.FinishHex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  sha.Update("abc");
  EXPECT_EQ(sha.FinishHex(), Sha256::Hex("abc"));
  sha.Update("something");
  sha.Reset();
  EXPECT_EQ(sha.FinishHex(), Sha256::Hex(""));
}

}  // namespace
}  // namespace vel
