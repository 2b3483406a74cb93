// minisign's key and signature forms, checked against the minisign program itself.
#include <gtest/gtest.h>

#include "engine/Minisign.h"
#include "tests/support/MinisignTool.h"

namespace vel {
namespace {

using test::MinisignKeyPair;
using test::MinisignKeys;
using test::MinisignSign;
using test::ReadFileBytes;
using test::TempDir;

// The members depend on their order, because initialisers run in order of declaration: dir must
// exist before the keys and the message file are written into it, and message before file.
// GoogleTest builds a new fixture for each test, so each one signs with its own key pair.
class MinisignTest : public ::testing::Test {
 protected:
  TempDir dir;
  MinisignKeys keys = MinisignKeyPair(dir, "vendor");
  std::string message = "[General]\nCurrentVersion=1.4.0.2\n";
  std::string file = dir.Write("message", message);

  minisign::PublicKey Key() { return *minisign::ParsePublicKeyText(ReadFileBytes(keys.publicKeyFile)); }
  // The legacy flag asks for a signature over the message itself instead of over its hash. The
  // file must parse, since the optional is dereferenced here.
  minisign::Signature Sign(bool legacy = false) {
    return *minisign::ParseSignatureFile(MinisignSign(keys, file, "timestamp:1\tfile:message", legacy));
  }
};

TEST_F(MinisignTest, ReadsThePublicKeyFileAndItsLine) {
  const std::string text = ReadFileBytes(keys.publicKeyFile);
  std::optional<minisign::PublicKey> fromFile = minisign::ParsePublicKeyText(text);
  std::optional<minisign::PublicKey> fromLine = minisign::ParsePublicKey(keys.publicKey);
  // ASSERT rather than EXPECT, because the lines below dereference both.
  ASSERT_TRUE(fromFile && fromLine);
  EXPECT_EQ(fromFile->key, fromLine->key);
  EXPECT_EQ(minisign::FormatPublicKey(*fromFile), keys.publicKey);
  // minisign names the key by its id in the comment line.
  EXPECT_NE(text.find("minisign public key " + minisign::KeyIdText(fromFile->id)), std::string::npos) << text;
}

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignatures) {
  for (bool legacy : {false, true}) {
    minisign::Signature s = Sign(legacy);
    EXPECT_EQ(s.prehashed, !legacy);
    EXPECT_EQ(s.trustedComment, "timestamp:1\tfile:message");
    EXPECT_EQ(s.keyId, Key().id);
    EXPECT_EQ(minisign::Verify(message, s, {Key()}), minisign::VerifyOutcome::Valid) << legacy;
  }
}

TEST_F(MinisignTest, FormatsTheLinesItRead) {
  const std::string minisig = MinisignSign(keys, file, "c");
  std::string untrusted;
  // The untrusted comment is not part of the Signature and comes back through the second argument.
  minisign::Signature s = *minisign::ParseSignatureFile(minisig, &untrusted);
  EXPECT_EQ(untrusted, "signature from minisign secret key");
  // Joined again, the parts must equal the tool's file byte for byte, line ends included.
  EXPECT_EQ("untrusted comment: " + untrusted + "\n" + minisign::FormatSignatureLine(s) + "\ntrusted comment: " +
                s.trustedComment + "\n" + minisign::FormatGlobalSignatureLine(s) + "\n",
            minisig);
}

TEST_F(MinisignTest, OneSpellingOfEachSignature) {
  // S plus the group order verifies the same in plain arithmetic; it must be refused,
  // as libsodium does, on every build.
  static const unsigned char kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                           0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                           0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  for (bool legacy : {false, true}) {
    minisign::Signature s = Sign(legacy);
    unsigned carry = 0;
    // The second half of the 64 bytes is S, lowest byte first, so the addition runs upwards with a
    // carry: 0x20 + 0xed = 0x10d stores 0x0d and carries 1.
    for (int i = 0; i < 32; ++i) {
      const unsigned sum = s.signature[32 + i] + kOrder[i] + carry;
      s.signature[32 + i] = static_cast<unsigned char>(sum);
      carry = sum >> 8;
    }
    // S is below the order, which is a little over 2^252, so the sum fits in 32 bytes. A carry
    // left over would mean the altered S is not S plus the order.
    ASSERT_EQ(carry, 0u);
    EXPECT_EQ(minisign::Verify(message, s, {Key()}), minisign::VerifyOutcome::BadSignature) << legacy;
  }
}

TEST_F(MinisignTest, TellsWhatIsWrong) {
  const minisign::Signature good = Sign();
  const minisign::PublicKey other = *minisign::ParsePublicKey(MinisignKeyPair(dir, "other").publicKey);
  minisign::PublicKey sameIdOtherKey = other;
  // The signer's id on another key: looking up by id finds it, and only the signature check can
  // turn it down.
  sameIdOtherKey.id = Key().id;

  minisign::Signature comment = good;
  // The trusted comment has a signature of its own, hence an outcome apart from that of a changed
  // message.
  comment.trustedComment += "x";
  minisign::Signature flipped = good;
  flipped.signature[5] ^= 1;

  using minisign::VerifyOutcome;
  EXPECT_EQ(minisign::Verify(message + " ", good, {Key()}), VerifyOutcome::BadSignature);
  EXPECT_EQ(minisign::Verify(message, flipped, {Key()}), VerifyOutcome::BadSignature);
  EXPECT_EQ(minisign::Verify(message, comment, {Key()}), VerifyOutcome::BadTrustedComment);
  // No key with the signature's id gives UnknownKey, and so does an empty list.
  EXPECT_EQ(minisign::Verify(message, good, {other}), VerifyOutcome::UnknownKey);
  EXPECT_EQ(minisign::Verify(message, good, {}), VerifyOutcome::UnknownKey);
  EXPECT_EQ(minisign::Verify(message, good, {sameIdOtherKey}), VerifyOutcome::BadSignature);
  // A key with the right id that fails must not end the search, as the matching key comes after
  // it.
  EXPECT_EQ(minisign::Verify(message, good, {other, sameIdOtherKey, Key()}), VerifyOutcome::Valid)
      << "every key is tried while rotating";
}

TEST(MinisignFormTest, RefusesWhatIsNoKeyOrSignature) {
  const std::string key = "RWRD5zfUS/2XgY/hf9Xb6rilBe6PO40G0XNO1I/YqPDz4onsbuZYNMEe";
  EXPECT_TRUE(minisign::ParsePublicKey(key));
  EXPECT_TRUE(minisign::ParsePublicKey("  " + key + " "));
  // In order: nothing, one character short, three bytes too many, another prefix, a character
  // outside base64, and a line break inside the key.
  for (const std::string& bad : {std::string(""), key.substr(0, 55), key + "AAAA", "RX" + key.substr(2),
                                 key.substr(0, 20) + "!" + key.substr(21), key.substr(0, 20) + "\n" + key.substr(20)})
    EXPECT_FALSE(minisign::ParsePublicKey(bad)) << bad;
  // Two key lines are refused rather than the first one taken.
  EXPECT_FALSE(minisign::ParsePublicKeyText("untrusted comment: x\n" + key + "\n" + key + "\n"));
  EXPECT_FALSE(minisign::ParseSignatureFile("untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n"));
  EXPECT_FALSE(minisign::ParseSignatureFile(""));
}

}  // namespace
}  // namespace vel

namespace vel {
namespace {

// The id is a number stored lowest byte first, so the last byte leads the text. Leading zeros are
// dropped: a last byte of 0x01 prints as "1" and gives 15 digits, but zero still prints one digit.
TEST(MinisignKeyIdTest, PrintsTheNumberAsMinisignDoes) {
  EXPECT_EQ(minisign::KeyIdText({0x43, 0xe7, 0x37, 0xd4, 0x4b, 0xfd, 0x97, 0x81}), "8197FD4BD437E743");
  EXPECT_EQ(minisign::KeyIdText({0x43, 0xe7, 0x37, 0xd4, 0x4b, 0xfd, 0x97, 0x01}), "197FD4BD437E743");
  EXPECT_EQ(minisign::KeyIdText({0, 0, 0, 0, 0, 0, 0, 0}), "0");
}

}  // namespace
}  // namespace vel
