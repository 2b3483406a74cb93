// The [Signature] section of an answer: where the signed bytes end, what may follow,
// and that no byte of the signed part can change unnoticed.
#include <gtest/gtest.h>

#include "engine/Signature.h"
#include "tests/support/MinisignTool.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

using test::MinisignKeyPair;
using test::MinisignKeys;
using test::MinisignSignedAnswer;
using test::TempDir;

// Ends in a line break, so that a "[Signature]" appended to it starts a line of its own.
const std::string kSigned = "[General]\nCurrentVersion=1.4.0.2\n[UpdateFiles]\n1=u;t\n";
// Splitting looks at the form alone, so "AAAA" passes here, though CheckAnswerSignature calls the
// same value damaged. The tab and the blanks around the trusted comment would show up any
// trimming.
const std::string kKeys =
    "UntrustedComment=u c\nSignature=AAAA\nTrustedComment=\tt c \nGlobalSignature=BBBB\n";

struct SplitCase {
  const char* name;
  std::string answer;
  bool present;
  std::string signedPart;
  std::string problem;  // "" or a part of the message
  // Left out by the cases that expect no problem. With Surplus and Incomplete the section still
  // counts as present and the signed part is still cut off correctly.
  SignatureProblem kind = SignatureProblem::None;
};

std::ostream& operator<<(std::ostream& os, const SplitCase& c) { return os << c.name; }

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, SignedPartAndProblem) {
  const SplitCase& c = GetParam();
  const SignatureSection s = SplitSignatureSection(c.answer);
  EXPECT_EQ(s.present, c.present);
  EXPECT_EQ(std::string(s.signedPart), c.signedPart);
  EXPECT_EQ(s.kind, c.kind) << s.reason;
  // An answer without a section also converts to true, because its kind is None. Whoever needs a
  // signature has to look at "present" as well.
  EXPECT_EQ(static_cast<bool>(s), c.kind == SignatureProblem::None);
  if (c.problem.empty())
    EXPECT_EQ(s.reason, "");
  else
    EXPECT_NE(s.reason.find(c.problem), std::string::npos) << s.reason;
}

// The signed part ends where the header's line begins, not at its bracket: the blank before "
// [signature] " belongs to neither side. Blank lines and another letter case are accepted, but
// "[Signature]x" is no header, and then the whole answer is the signed part. A second header, a
// comment line or a repeated key after the section is surplus.
INSTANTIATE_TEST_SUITE_P(
    Answers, SplitTest,
    ::testing::Values(
        SplitCase{"no section", kSigned, false, kSigned, ""},
        SplitCase{"plain", kSigned + "[Signature]\n" + kKeys, true, kSigned, ""},
        SplitCase{"CR LF, blanks and another case", kSigned + " [signature] \r\n\r\n" + kKeys, true, kSigned, ""},
        SplitCase{"at the very start", "[Signature]\n" + kKeys, true, "", ""},
        SplitCase{"without final line break", kSigned + "[Signature]\nSignature=A\nTrustedComment=\nGlobalSignature=B",
                  true, kSigned, ""},
        SplitCase{"first of two sections counts", kSigned + "[Signature]\n" + kKeys + "[Signature]\n", true, kSigned,
                  "folgt weiterer Inhalt (\"[Signature]\")", SignatureProblem::Surplus},
        SplitCase{"a second [General] after it", kSigned + "[Signature]\n" + kKeys + "[General]\nCurrentVersion=9.0.0.0\n",
                  true, kSigned, "folgt weiterer Inhalt (\"[General]\")", SignatureProblem::Surplus},
        SplitCase{"an unknown key", kSigned + "[Signature]\n" + kKeys + "Extra=1\n", true, kSigned,
                  "folgt weiterer Inhalt (\"Extra=1\")", SignatureProblem::Surplus},
        SplitCase{"a key twice", kSigned + "[Signature]\n" + kKeys + "Signature=AAAA\n", true, kSigned,
                  "folgt weiterer Inhalt", SignatureProblem::Surplus},
        SplitCase{"a comment line", kSigned + "[Signature]\n" + kKeys + ";x\n", true, kSigned, "folgt weiterer Inhalt", SignatureProblem::Surplus},
        SplitCase{"a missing key", kSigned + "[Signature]\nSignature=AAAA\nTrustedComment=x\n", true, kSigned,
                  "unvollständig", SignatureProblem::Incomplete},
        SplitCase{"an empty section", kSigned + "[Signature]\n", true, kSigned, "unvollständig", SignatureProblem::Incomplete},
        SplitCase{"not a header", kSigned + "[Signature]x\n" + kKeys, false, kSigned + "[Signature]x\n" + kKeys, ""}),
    vel::test::ByLabel());

// The global signature of minisign covers the trusted comment, so a trimmed tab or blank would
// make a genuine signature fail. The CR of the header line must not get into a value either.
TEST(SignatureSectionTest, TakesTheTrustedCommentByteForByte) {
  const SignatureSection s = SplitSignatureSection(kSigned + "[Signature]\r\n" + kKeys);
  EXPECT_EQ(s.untrustedComment, "u c");
  EXPECT_EQ(s.signatureLine, "AAAA");
  EXPECT_EQ(s.trustedComment, "\tt c ");
  EXPECT_EQ(s.globalSignatureLine, "BBBB");
}

// The members depend on their order: the key files are made in dir, and trusted is parsed from the
// public key in keys.
class CheckTest : public ::testing::Test {
 protected:
  TempDir dir;
  MinisignKeys keys = MinisignKeyPair(dir, "vendor");
  std::vector<minisign::PublicKey> trusted{*minisign::ParsePublicKey(keys.publicKey)};
};

TEST_F(CheckTest, AcceptsMinisignsSignatureAndGivesTheSignedPart) {
  const std::string answer = MinisignSignedAnswer(keys, dir, kSigned);
  SignatureCheck check = CheckAnswerSignature(answer, trusted);
  ASSERT_TRUE(check) << check.reason;
  EXPECT_EQ(std::string(check.signedPart), kSigned);
}

// kSigned stands at the front of the answer, so index i means the same byte in both. Its 53 bytes
// with three masks give 159 changed answers: 0x01 alters the lowest bit, 0x20 the case of a
// letter, and 0x80 takes the byte out of ASCII.
TEST_F(CheckTest, EveryFlippedByteOfTheSignedPartIsRefused) {
  const std::string answer = MinisignSignedAnswer(keys, dir, kSigned);
  for (std::size_t i = 0; i < kSigned.size(); ++i) {
    for (unsigned char bit : {0x01, 0x20, 0x80}) {
      std::string changed = answer;
      changed[i] = static_cast<char>(changed[i] ^ bit);
      SignatureCheck check = CheckAnswerSignature(changed, trusted);
      EXPECT_FALSE(check) << "byte " << i << " bit " << int(bit);
    }
  }
}

TEST_F(CheckTest, SaysWhyItRefuses) {
  const std::string answer = MinisignSignedAnswer(keys, dir, kSigned);
  const std::size_t at = answer.find("[Signature]");
  const std::string section = answer.substr(at);
  // Puts another value behind a key and keeps the line break. The "\n" in the search keeps
  // "Signature" from matching inside "GlobalSignature"; the + 2 skips that line break and the "=",
  // so for "Signature" the value starts 11 characters after the match.
  const auto replaced = [&](const std::string& key, const std::string& value) {
    std::string changed = answer;
    const std::size_t from = changed.find("\n" + key + "=") + key.size() + 2;
    changed.replace(from, changed.find('\n', from) - from, value);
    return changed;
  };
  const MinisignKeys other = MinisignKeyPair(dir, "other");
  struct Case {
    std::string answer;
    SignatureProblem kind;
    std::string error;
  };
  // The third case puts one empty line before the section. It becomes part of the signed bytes, so
  // the signature no longer fits them. An empty GlobalSignature is damaged, whereas a section
  // lacking the key is incomplete. The text for the unknown key stops at the bracket because the
  // key's id follows there.
  const Case cases[] = {
      {kSigned, SignatureProblem::Unsigned, "Die Update-Informationen sind nicht signiert."},
      {"", SignatureProblem::Unsigned, "Die Update-Informationen sind nicht signiert."},
      {kSigned + "\n" + section, SignatureProblem::BadSignature, "ihr Inhalt wurde nach dem Signieren verändert."},
      {replaced("TrustedComment", "timestamp:1767225600\tfile:other.php"), SignatureProblem::BadTrustedComment,
       "Der signierte Kommentar der Update-Informationen wurde verändert."},
      {replaced("Signature", "AAAA"), SignatureProblem::Damaged, "Die Signatur der Update-Informationen ist beschädigt."},
      {replaced("GlobalSignature", ""), SignatureProblem::Damaged, "Die Signatur der Update-Informationen ist beschädigt."},
      {answer + "[General]\nCurrentVersion=9.9.9.9\n", SignatureProblem::Surplus, "folgt weiterer Inhalt (\"[General]\")"},
      {MinisignSignedAnswer(other, dir, kSigned), SignatureProblem::UnknownKey, "mit einem unbekannten Schlüssel ("},
  };
  for (const Case& c : cases) {
    SignatureCheck check = CheckAnswerSignature(c.answer, trusted);
    EXPECT_FALSE(check);
    EXPECT_EQ(check.kind, c.kind) << c.error;
    EXPECT_NE(check.reason.find(c.error), std::string::npos) << check.reason << "\nwanted: " << c.error;
  }
  // An untrusted comment is what its name says.
  EXPECT_TRUE(CheckAnswerSignature(replaced("UntrustedComment", "anything"), trusted));
}

}  // namespace
}  // namespace vel
