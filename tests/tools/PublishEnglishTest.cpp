// update-publish says in English what the wizard's reader refuses: every refusal the
// reader gives for signed information, produced by the reader itself, comes out as one
// English line that keeps the detail (the entry, the line, the key) and holds no German.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/Expiry.h"
#include "engine/IniFile.h"
#include "engine/Minisign.h"
#include "engine/Signature.h"
#include "engine/UpdateInformation.h"
#include "tools/publish/EnglishReasons.h"
#include "tools/publish/SecretKey.h"
#include "tools/publish/Signing.h"

namespace {

using vel::publish::EnglishReason;

// 64 hex digits, the length of a SHA-256, so both pass as hashes. kHash belongs to the one listed
// file; kOther stands for any different content, such as a patch or its base.
const std::string kHash(64, 'a');
const std::string kOther(64, 'b');
// Valid as it stands and ending inside [UpdateFiles]. Text appended to it therefore continues that
// section, unless it opens another one first.
const std::string kList = "[General]\nCurrentVersion=1.4.0.2\n[UpdateFiles]\n1=http://h/files/a;%VELLUMARK_PATH%a;" +
                          kHash + ";5\n";

// The lower bound rejects line breaks and other control characters, which keeps the message to one
// line; the upper bound rejects umlauts. The parameter is unsigned char because a signed one would
// make bytes from 0x80 up negative. The word list catches German written in plain ASCII.
void ExpectPlainEnglish(const std::string& text, const std::string& context) {
  EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x20 && c < 0x80; }))
      << context << ": " << text;
  for (const char* german : {"Die ", "Der ", " der ", " ist ", " nicht ", "Update-Informationen"})
    EXPECT_EQ(text.find(german), std::string::npos) << context << ": " << text;
}

// Appends one defect at a time to the valid list, lets the real reader refuse it and compares the
// translation word for word. If the reader's wording changes and the translation does not follow,
// the case concerned fails and prints the reader's own text.
TEST(PublishEnglishTest, SaysEveryFileListRefusalInEnglish) {
  struct Case {
    const char* name;
    std::string after;  // appended to a valid signed list
    std::string english;
  };
  const std::string patch = "[UpdatePatches]\n";
  const std::string links = "[UpdateLinks]\n";
  // Each entry is correct up to the fault it is named for, so that no other check answers first.
  // For example, "patch of itself" gives kHash as its base, which is the hash of entry 1, and
  // "patch twice" leaves the base empty, which is not the fault reported. The link cases depend on
  // where the link lies: "x=../etc" leaves the program folder, while "d/x=.." goes up from d and
  // ends at the folder itself.
  const Case cases[] = {
      {"list twice", "[UpdateFiles]\n2=http://h/b;%VELLUMARK_PATH%b;" + kHash + ";5\n",
       "the update information holds [UpdateFiles] more than once"},
      {"stray line", "junk here\n", "[UpdateFiles] holds a line that is no entry (\"junk here\")"},
      {"key twice", "1=http://h/b;%VELLUMARK_PATH%b;" + kHash + ";5\n",
       "entry \"1\" of [UpdateFiles] appears more than once"},
      {"no target", "2=http://h/b\n", "entry \"2\" of [UpdateFiles] names no target file"},
      {"unchecked", "2=http://h/b;%VELLUMARK_PATH%b\n",
       "entry \"2\" of [UpdateFiles] does not list the file's size and SHA-256"},
      {"bad hash", "2=http://h/b;%VELLUMARK_PATH%b;zz;5\n", "entry \"2\" of [UpdateFiles] has an invalid SHA-256"},
      {"bad size", "2=http://h/b;%VELLUMARK_PATH%b;" + kHash + ";big\n",
       "entry \"2\" of [UpdateFiles] has an invalid size"},
      {"patch not in fours", patch + "1=http://h/p;" + kOther + ";10\n",
       "entry \"1\" of [UpdatePatches] is not made of groups of four pieces (URL;base SHA-256;size;SHA-256)"},
      {"patch for no entry", patch + "9=http://h/p;" + kOther + ";10;" + kOther + "\n",
       "entry \"9\" of [UpdatePatches] names no entry of [UpdateFiles]"},
      {"patch without URL", patch + "1=;" + kOther + ";10;" + kOther + "\n",
       "entry \"1\" of [UpdatePatches] has a group without a URL"},
      {"patch bad base", patch + "1=http://h/p;zz;10;" + kOther + "\n",
       "entry \"1\" of [UpdatePatches] has an invalid SHA-256 of the base file"},
      {"patch of itself", patch + "1=http://h/p;" + kHash + ";10;" + kOther + "\n",
       "entry \"1\" of [UpdatePatches] names the new file itself as its base"},
      {"patch bad size", patch + "1=http://h/p;" + kOther + ";0;" + kOther + "\n",
       "entry \"1\" of [UpdatePatches] has an invalid size"},
      {"patch bad hash", patch + "1=http://h/p;" + kOther + ";10;zz\n",
       "entry \"1\" of [UpdatePatches] has an invalid SHA-256"},
      {"patch twice", patch + "1=http://h/p;;10;" + kOther + "\n1=http://h/q;;10;" + kOther + "\n",
       "entry \"1\" of [UpdatePatches] appears more than once"},
      {"patch stray line", patch + "junk\n", "[UpdatePatches] holds a line that is no entry (\"junk\")"},
      {"link out of the folder", links + "x=../etc\n", "link \"x\" of [UpdateLinks] points out of the program folder"},
      {"link at the folder", links + "d/x=..\n", "link \"d/x\" of [UpdateLinks] points at the program folder itself"},
      {"link absolute", links + "x=/etc\n", "link \"x\" of [UpdateLinks] has no valid relative target"},
      {"link into staging", links + "x=.vellumark-update/j\n",
       "link \"x\" of [UpdateLinks] points into the update's staging folder"},
      {"link in staging", links + ".vellumark-update/x=a\n",
       "link \".vellumark-update/x\" of [UpdateLinks] lies in the update's staging folder"},
      {"link is a file", links + "a=b\n", "link \"a\" of [UpdateLinks] is also listed as a file"},
  };
  for (const Case& c : cases) {
    const vel::FileEntries entries = vel::ReadUpdateFileEntries(vel::IniFile::Parse(kList + c.after), true);
    // Stops the test if the reader accepts the list, since there would be no refusal to translate.
    ASSERT_FALSE(entries) << c.name;
    EXPECT_EQ(EnglishReason(entries), c.english) << c.name << "\n  reader: " << entries.reason;
    ExpectPlainEnglish(EnglishReason(entries), c.name);
  }
}

TEST(PublishEnglishTest, SaysEverySignatureRefusalInEnglish) {
  // Both keys are new in every run, so the key id expected further down has to be computed and
  // cannot be written out as a constant.
  const vel::publish::SecretKey key = vel::publish::SecretKey::Generate();
  const vel::publish::SecretKey other = vel::publish::SecretKey::Generate();
  const std::string good = vel::publish::SignInformation(kList, key, "timestamp:0\tfile:update.php");
  const std::string otherKey = vel::minisign::KeyIdText(other.Public().id);
  // Returns a copy of the signed text with the first occurrence of from replaced, leaving good
  // intact for the other cases. from must occur in it: otherwise find gives npos and replace
  // throws.
  const auto changed = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    return text.replace(text.find(from), from.size(), to);
  };
  struct Case {
    const char* name;
    std::string answer;
    std::string english;
  };
  // The cases attack different layers of a minisign signature. One signature covers the list, so
  // changing the version breaks it. The global signature covers the trusted comment, so changing
  // only the timestamp leaves the first one valid and has a message of its own. The '*' is no
  // base64 character, so that line cannot even be decoded.
  const Case cases[] = {
      {"unsigned", kList, "the update information is not signed (no [Signature] section)"},
      {"surplus", good + "Extra=1\n", "content follows the signature of the update information (\"Extra=1\")"},
      {"incomplete", kList + "[Signature]\nSignature=RW\n",
       "the signature is incomplete (Signature, TrustedComment or GlobalSignature missing)"},
      {"damaged", changed("Signature=R", "Signature=*"), "the signature lines do not read as a minisign signature"},
      {"changed", changed("CurrentVersion=1.4.0.2", "CurrentVersion=9.4.0.2"),
       "the signature does not match: the signed part was changed after signing"},
      {"comment", changed("TrustedComment=timestamp:0", "TrustedComment=timestamp:1"),
       "the trusted comment was changed after signing"},
  };
  for (const Case& c : cases) {
    const vel::SignatureCheck check = vel::CheckAnswerSignature(c.answer, {key.Public()});
    ASSERT_FALSE(check) << c.name;
    EXPECT_EQ(EnglishReason(check), c.english) << c.name << "\n  reader: " << check.reason;
    ExpectPlainEnglish(EnglishReason(check), c.name);
  }
  // The answer is intact here, but the only accepted key is not the one that signed it. The
  // message must name the signer's key, not the accepted one.
  const vel::SignatureCheck unknown = vel::CheckAnswerSignature(good, {other.Public()});
  ASSERT_FALSE(unknown);
  const std::string keyId = vel::minisign::KeyIdText(key.Public().id);
  EXPECT_EQ(EnglishReason(unknown), "the update information is signed by another key (" + keyId + ")");
  // Makes sure the two ids differ; if they were equal, the check above could not tell which key
  // was named.
  EXPECT_NE(keyId, otherKey);
}

TEST(PublishEnglishTest, SaysExpiryRefusalsInEnglish) {
  // At time 0 a later date would not have expired yet, so the refusal can only come from the form
  // of the value.
  const vel::ExpiryCheck unreadable = vel::CheckExpiry("morgen", 0);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(EnglishReason(unreadable, "morgen"), "Expires=morgen is neither YYYY-MM-DD nor YYYY-MM-DDTHH:MM:SSZ");
  // The current time is passed in, here a moment in 2033, so the result does not depend on the
  // machine's clock.
  const vel::ExpiryCheck expired = vel::CheckExpiry("2001-02-03", 2000000000);
  ASSERT_FALSE(expired);
  EXPECT_EQ(EnglishReason(expired, "2001-02-03"), "the update information expired at 2001-02-03 (Expires=)");
}

}  // namespace
