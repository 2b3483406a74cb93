// The minisign program itself as the peer of the Windows build's verification: a key
// and signatures made by it at build time (minisign runs on the build machine, not
// under Wine), checked here through libgcrypt.
#include <gtest/gtest.h>

#include "engine/Minisign.h"
#include "tests/support/TempDir.h"

namespace vel {
namespace {

using test::ReadFileBytes;

const std::string kDir = VEL_MINISIGN_FIXTURES;

struct Fixture {
  std::string message = ReadFileBytes(kDir + "/message");
  minisign::PublicKey key = *minisign::ParsePublicKeyText(ReadFileBytes(kDir + "/vendor.pub"));

  minisign::Signature Signature(const std::string& name) {
    std::optional<minisign::Signature> s = minisign::ParseSignatureFile(ReadFileBytes(kDir + "/" + name));
    if (!s) throw std::runtime_error("unreadable " + name);
    return *s;
  }
};

TEST(WinMinisignPeer, AcceptsWhatMinisignSigned) {
  Fixture f;
  for (const char* name : {"message.minisig", "message.legacy.minisig"}) {
    minisign::Signature s = f.Signature(name);
    EXPECT_EQ(s.trustedComment, "timestamp:1767225600\tfile:update.php") << name;
    EXPECT_EQ(minisign::Verify(f.message, s, {f.key}), minisign::VerifyOutcome::Valid) << name;
  }
}

TEST(WinMinisignPeer, RefusesAChangedMessageOrComment) {
  Fixture f;
  for (const char* name : {"message.minisig", "message.legacy.minisig"}) {
    minisign::Signature s = f.Signature(name);
    std::string changed = f.message;
    changed[changed.size() / 2] ^= 0x01;
    EXPECT_EQ(minisign::Verify(changed, s, {f.key}), minisign::VerifyOutcome::BadSignature) << name;
    s.trustedComment += "x";
    EXPECT_EQ(minisign::Verify(f.message, s, {f.key}), minisign::VerifyOutcome::BadTrustedComment) << name;
  }
}

}  // namespace
}  // namespace vel
