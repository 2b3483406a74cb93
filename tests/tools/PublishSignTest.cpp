// update-publish's keys and signatures, with the minisign program as the other side:
// keys made by either work in both, a signature by either passes the other's check,
// and a published folder is verified as the wizard would read it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>

#include "engine/Expiry.h"
#include "engine/Minisign.h"
#include "engine/Signature.h"
#include "tests/support/MinisignTool.h"
#include "tests/support/TempDir.h"
#include "tests/tools/PublishRun.h"
#include "tools/publish/PublishCli.h"
#include "tools/publish/SecretKey.h"
#include "tools/publish/Signing.h"

namespace fs = std::filesystem;
using vel::test::MinisignKeyPair;
using vel::test::MinisignKeys;
using vel::test::MinisignVerify;
using vel::test::ReadFileBytes;
using vel::test::RunProgram;
using vel::test::CliResult;
using vel::test::TempDir;
using vel::test::WriteFile;

namespace {

// Changes the first occurrence only, in a copy of the text. `from` must occur: otherwise find()
// returns npos and replace() throws std::out_of_range, which fails the test instead of letting it
// go on with unchanged text.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

// Sets the password variable for one test.
class PasswordVariable {
 public:
  // The last argument makes setenv replace a value that is already there. The variable belongs to
  // the whole process, so programs started while this object lives inherit it too.
  explicit PasswordVariable(const char* value) { ::setenv("UPDATE_PUBLISH_PASSWORD", value, 1); }
  // Removes the variable rather than restoring an earlier value. Two of these objects must
  // therefore not overlap: the end of one would take away the other's password.
  ~PasswordVariable() { ::unsetenv("UPDATE_PUBLISH_PASSWORD"); }
};

// Every test gets its own folder with a two-file release under "release" and publishes to "out",
// which does not exist at the start. Several tests rely on that to show that a refused run wrote
// nothing.
class PublishSignTest : public ::testing::Test {
 protected:
  TempDir tmp;

  // A password left in the developer's shell would otherwise reach the tests that expect none.
  void SetUp() override {
    ::unsetenv("UPDATE_PUBLISH_PASSWORD");
    // 8 bytes here and 12 in config.ini make the 20 bytes that --verify reports. The literal is
    // split because a hex escape runs on through every hex digit, and the E of ELF is one.
    WriteFile(tmp / "release/Vellumark", "\x7f" "ELF 1.4");
    WriteFile(tmp / "release/data/config.ini", "[Vellumark]\n");
  }
  // Reads the file anew on each call, so a test sees what the last command left there.
  std::string Info() const { return ReadFileBytes(tmp / "out/update/update.php"); }
  // `more` replaces the default expiry instead of adding to it: passing {} signs with no expiry
  // option at all, which is how the refusal of a missing expiry is reached. The options come
  // before the two folders.
  CliResult PublishSigned(const std::string& key, std::vector<std::string> more = {"--expires", "2099-01-01"}) {
    std::vector<std::string> args = {"--version", "1.4.0.2", "--sign", key};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back((tmp / "release").string());
    args.push_back((tmp / "out").string());
    return vel::test::Publish(args);
  }
  // The signed part and a .minisig file made from the [Signature] section, for minisign -V.
  void SplitForMinisign(const std::string& info) {
    // Takes the published file apart again, so that minisign can check the very bytes that were
    // signed. The ASSERT leaves only this helper; the calling test runs on and then fails at its
    // own minisign check.
    const vel::SignatureSection s = vel::SplitSignatureSection(info);
    ASSERT_TRUE(s.present && s) << s.reason;
    WriteFile(tmp / "signed-part", std::string(s.signedPart));
    // A .minisig file has four lines: untrusted comment, signature, trusted comment, global
    // signature. The section keeps the comments without their prefixes, so these are put back
    // here.
    WriteFile(tmp / "signed-part.minisig", "untrusted comment: " + s.untrustedComment + "\n" + s.signatureLine +
                                               "\ntrusted comment: " + s.trustedComment + "\n" +
                                               s.globalSignatureLine + "\n");
  }
};

// Goes all the way round: make a key, publish with it, let minisign check the signature, then let
// --verify check the folder.
TEST_F(PublishSignTest, ItsSignaturePassesMinisign) {
  const CliResult key = vel::test::Publish({"--make-key", "--no-password", (tmp / "k.pub").string(), (tmp / "k.key").string()});
  ASSERT_EQ(key.code, 0) << key.err;
  // The mask leaves the permission bits alone. The secret key has no password here, so 0600 is
  // what keeps other users from reading it.
  EXPECT_EQ(vel::test::ModeOf((tmp / "k.key").string()) & 0777, 0600u);
  const CliResult r = PublishSigned((tmp / "k.key").string(), {"--expires", "2099-01-01"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("signed with key "), std::string::npos) << r.out;

  const std::string info = Info();
  // Expires= has to stand in [General], before [UpdateFiles] and ahead of the [Signature] section,
  // so that the signature covers it.
  EXPECT_NE(info.find("UpdateWebsite=\nExpires=2099-01-01\n[UpdateFiles]\n"), std::string::npos) << info;
  EXPECT_NE(info.find("\n[Signature]\nUntrustedComment=signature from update-publish\nSignature=RU"),
            std::string::npos)
      << info;
  SplitForMinisign(info);
  std::string said;
  EXPECT_TRUE(MinisignVerify((tmp / "k.pub").string(), (tmp / "signed-part").string(),
                             (tmp / "signed-part.minisig").string(), &said))
      << said;
  EXPECT_NE(said.find("timestamp:"), std::string::npos) << said;

  const CliResult v = vel::test::Publish({"--verify", (tmp / "k.pub").string(), (tmp / "out").string()});
  EXPECT_EQ(v.code, 0) << v.err;
  // Two files of 8 and 12 bytes, as SetUp wrote them.
  EXPECT_NE(v.out.find("version 1.4.0.2, 2 files, 20 bytes"), std::string::npos) << v.out;
}

TEST_F(PublishSignTest, MinisignSignsWithItsKeysAndItSignsWithMinisigns) {
  // Its key file in minisign's hands.
  ASSERT_EQ(vel::test::Publish({"--make-key", "--no-password", (tmp / "own.pub").string(), (tmp / "own.key").string()}).code, 0);
  // minisign writes its signature next to the message, as message.minisig, which is the file
  // checked below.
  WriteFile(tmp / "message", "hello\n");
  std::string said;
  ASSERT_EQ(RunProgram({"minisign", "-S", "-s", (tmp / "own.key").string(), "-m", (tmp / "message").string()}, &said),
            0)
      << said;
  EXPECT_TRUE(MinisignVerify((tmp / "own.pub").string(), (tmp / "message").string(),
                             (tmp / "message.minisig").string(), &said))
      << said;

  // minisign's key file in its hands.
  const MinisignKeys theirs = MinisignKeyPair(tmp, "theirs");
  ASSERT_EQ(PublishSigned(theirs.secretKeyFile).code, 0);
  // Here --verify gets the key as text; other tests give it the path of a public key file. Both
  // forms must work.
  EXPECT_EQ(vel::test::Publish({"--verify", theirs.publicKey, (tmp / "out").string()}).code, 0);
}

TEST_F(PublishSignTest, AnEncryptedKeyOfItsOwnWorksInMinisignWithThePassword) {
  // Light scrypt limits keep the test quick; the limits travel in the key file.
  const vel::publish::SecretKey key = vel::publish::SecretKey::Generate();
  // The key is formatted directly instead of through --make-key, because this way the test can
  // choose the scrypt limits.
  WriteFile(tmp / "enc.key", key.Format("geheim", vel::crypto::kScryptOpsInteractive,
                                        vel::crypto::kScryptMemInteractive));
  WriteFile(tmp / "enc.pub", vel::publish::FormatPublicKeyFile(key.Public()));
  WriteFile(tmp / "message", "hello\n");
  std::string said;
  // One line answers one prompt: signing asks for the password once.
  const std::string password = "geheim\n";
  ASSERT_EQ(RunProgram({"minisign", "-S", "-s", (tmp / "enc.key").string(), "-m", (tmp / "message").string()}, &said,
                       &password),
            0)
      << said;
  EXPECT_TRUE(MinisignVerify((tmp / "enc.pub").string(), (tmp / "message").string(),
                             (tmp / "message.minisig").string(), &said))
      << said;

  {
    // The inner block ends this object before the right password is set. If it lived longer, its
    // destructor would unset "geheim" as well.
    PasswordVariable wrong("falsch");
    const CliResult r = PublishSigned((tmp / "enc.key").string());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot be decrypted: wrong password"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(tmp / "out")) << "nothing is written before the key is read";
  }
  PasswordVariable right("geheim");
  const CliResult r = PublishSigned((tmp / "enc.key").string());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(vel::test::Publish({"--verify", (tmp / "enc.pub").string(), (tmp / "out").string()}).code, 0);
}

TEST_F(PublishSignTest, AKeyThatMinisignEncryptedIsReadWithItsPassword) {
  // minisign's own scrypt limits (1 GiB): the one slow case, run once.
  const std::string password = "geheim\ngeheim\n";
  std::string said;
  ASSERT_EQ(RunProgram({"minisign", "-G", "-p", (tmp / "m.pub").string(), "-s", (tmp / "m.key").string()}, &said,
                       &password),
            0)
      << said;
  PasswordVariable right("geheim");
  const CliResult r = PublishSigned((tmp / "m.key").string());
  ASSERT_EQ(r.code, 0) << r.err;
  // Has minisign check the result too, which shows that the decrypted key still belongs to the
  // public key in m.pub.
  SplitForMinisign(Info());
  EXPECT_TRUE(MinisignVerify((tmp / "m.pub").string(), (tmp / "signed-part").string(),
                             (tmp / "signed-part.minisig").string(), &said))
      << said;
}

TEST_F(PublishSignTest, TheVendorsFlowWithTheMinisignTool) {
  const MinisignKeys keys = MinisignKeyPair(tmp, "vendor");
  ASSERT_EQ(vel::test::Publish({"--version", "1.4.0.2", (tmp / "release").string(), (tmp / "out").string()}).code, 0);
  // Kept to show below that attaching only appends. The trailing underscore is there because
  // unsigned is a keyword.
  const std::string unsigned_ = Info();
  std::string said;
  // -t sets the trusted comment, which is covered by minisign's global signature. It must come
  // back both in the [Signature] section and in what --verify prints.
  ASSERT_EQ(RunProgram({"minisign", "-S", "-s", keys.secretKeyFile, "-m", (tmp / "out/update/update.php").string(),
                        "-t", "Vellumark 1.4.0.2"},
                       &said),
            0)
      << said;
  const CliResult a = vel::test::Publish({"--attach-signature", (tmp / "out").string()});
  ASSERT_EQ(a.code, 0) << a.err;
  EXPECT_FALSE(fs::exists(tmp / "out/update/update.php.minisig"));
  // The signature was made over exactly these bytes, so a single changed one in front of the
  // section would make it fail.
  EXPECT_EQ(Info().substr(0, unsigned_.size()), unsigned_);
  EXPECT_NE(Info().find("\nTrustedComment=Vellumark 1.4.0.2\n"), std::string::npos);

  const CliResult v = vel::test::Publish({"--verify", keys.publicKeyFile, (tmp / "out").string()});
  EXPECT_EQ(v.code, 0) << v.err;
  EXPECT_NE(v.out.find("trusted comment: Vellumark 1.4.0.2"), std::string::npos) << v.out;
  // x.minisig was never made, and the information carries a signature by now.
  const CliResult again = vel::test::Publish({"--attach-signature", "--signature", (tmp / "x.minisig").string(), (tmp / "out").string()});
  EXPECT_EQ(again.code, 1);
}

// Damages a good folder step by step. The file changes are left in place when the update
// information is altered, so the order of the steps matters.
TEST_F(PublishSignTest, VerifyFindsWhatTheWizardWouldRefuse) {
  const MinisignKeys keys = MinisignKeyPair(tmp, "vendor");
  const MinisignKeys other = MinisignKeyPair(tmp, "other");
  ASSERT_EQ(PublishSigned(keys.secretKeyFile).code, 0);
  // Reads the folder as it is at the time of the call, so the same lambda serves before and after
  // each change.
  const auto verify = [&](const std::string& key) { return vel::test::Publish({"--verify", key, (tmp / "out").string()}); };
  EXPECT_EQ(verify(keys.publicKeyFile).code, 0);

  // A wrong key is told apart from changed text: this message names another key, while the last
  // step below expects "the signature does not match".
  CliResult r = verify(other.publicKeyFile);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("  the update information is signed by another key ("), std::string::npos) << r.err;

  // "\r" in place of "\n" keeps the length at 12 bytes, so the size still agrees and only the hash
  // can give the change away.
  WriteFile(tmp / "out/files/data/config.ini", "[Vellumark]\r");
  fs::remove(tmp / "out/files/Vellumark");
  r = verify(keys.publicKey);
  EXPECT_EQ(r.code, 1);
  // Both faults must appear in one run: the check goes on after the first bad file, so a publisher
  // sees the whole list at once.
  EXPECT_NE(r.err.find("/files/Vellumark: missing (files/Vellumark)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("/files/data/config.ini: SHA-256 differs from the listed one"), std::string::npos) << r.err;

  std::string info = Info();
  info[info.find("CurrentVersion=1") + 15] = '9';
  WriteFile(tmp / "out/update/update.php", info);
  r = verify(keys.publicKey);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("  the signature does not match: the signed part was changed after signing\n"),
            std::string::npos)
      << r.err;
}

TEST_F(PublishSignTest, RefusesWhatWouldNotWork) {
  const MinisignKeys keys = MinisignKeyPair(tmp, "vendor");
  // An expiry with a time of day that has just passed. Except in the first minute after midnight
  // UTC it falls on today's date, so comparing dates alone would not catch it.
  const std::string aMinuteAgo = vel::FormatExpires(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() -
      60);
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Each row is a whole command line with one thing wrong. The rows cover options that contradict
  // each other, options that mean nothing without a signature, unusable keys and expiries, and
  // files that exist already or are missing.
  const Case cases[] = {
      {{"--version", "1.0.0.0", "--expires", "2099-01-01", (tmp / "release").string(), (tmp / "out").string()},
       "an expiry counts only in signed update information"},
      {{"--version", "1.0.0.0", "--sign", keys.secretKeyFile, "--expires", "morgen", (tmp / "release").string(),
        (tmp / "out").string()},
       "expiry 'morgen' is not YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ"},
      {{"--version", "1.0.0.0", "--sign", keys.publicKeyFile, "--expires", "2099-01-01", (tmp / "release").string(),
        (tmp / "out").string()},
       "is not a minisign Ed25519 secret key"},
      {{"--version", "1.0.0.0", "--sign", (tmp / "none.key").string(), "--no-expires", (tmp / "release").string(),
        (tmp / "out").string()},
       "secret key '" + (tmp / "none.key").string() + "' does not exist"},
      {{"--version", "1.0.0.0", "--sign", keys.secretKeyFile, "--expires", "2000-01-01", (tmp / "release").string(),
        (tmp / "out").string()},
       "expiry '2000-01-01' has passed already (it is "},
      {{"--version", "1.0.0.0", "--sign", keys.secretKeyFile, "--expires", aMinuteAgo, (tmp / "release").string(),
        (tmp / "out").string()},
       "expiry '" + aMinuteAgo + "' has passed already"},
      {{"--version", "1.0.0.0", "--sign", keys.secretKeyFile, (tmp / "release").string(), (tmp / "out").string()},
       "signed update information without an expiry stays valid for ever"},
      {{"--version", "1.0.0.0", "--no-expires", (tmp / "release").string(), (tmp / "out").string()},
       "--no-expires counts only in signed update information"},
      {{"--version", "1.0.0.0", "--sign", keys.secretKeyFile, "--expires", "2099-01-01", "--no-expires",
        (tmp / "release").string(), (tmp / "out").string()},
       "give --expires or --no-expires, not both"},
      {{"--make-key", "--no-password", keys.publicKeyFile, (tmp / "new.key").string()}, "exists already"},
      {{"--attach-signature", (tmp / "release").string()}, "does not exist"},
  };
  for (const Case& c : cases) {
    const CliResult r = vel::test::Publish(c.args);
    EXPECT_EQ(r.code, 1) << c.error;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
  // Checked once after all rows: not one of the refused runs may have created the output folder.
  EXPECT_FALSE(fs::exists(tmp / "out"));
  // The public key's path was taken, and the command must notice that before it writes the secret
  // half. Otherwise a secret key without its public file would be left behind.
  EXPECT_FALSE(fs::exists(tmp / "new.key"));
  // A key with a password and neither the variable nor a terminal: said, not hung.
  const vel::publish::SecretKey key = vel::publish::SecretKey::Generate();
  WriteFile(tmp / "enc.key", key.Format("x", vel::crypto::kScryptOpsInteractive, vel::crypto::kScryptMemInteractive));
  std::string said;
  // Run as a program of its own, since setsid detaches it from the controlling terminal.
  // In-process, the prompt could find the developer's terminal and wait there for an answer.
  const int code = RunProgram({"setsid", UPDATE_PUBLISH_PROGRAM, "--version", "1.0.0.0", "--sign",
                               (tmp / "enc.key").string(), "--expires", "2099-01-01", (tmp / "release").string(),
                               (tmp / "out").string()},
                              &said);
  EXPECT_EQ(code, 1);
  EXPECT_NE(said.find("set UPDATE_PUBLISH_PASSWORD or run on a terminal"), std::string::npos) << said;
}

TEST_F(PublishSignTest, SigningWithoutAnExpiryIsAChoiceMadeOutLoud) {
  const MinisignKeys keys = MinisignKeyPair(tmp, "vendor");
  // The empty list drops the helper's default expiry, so neither --expires nor --no-expires is
  // given.
  const CliResult refused = PublishSigned(keys.secretKeyFile, {});
  EXPECT_EQ(refused.code, 1);
  // The refusal must state the danger and both ways out, so all three parts are required.
  for (const char* part : {"whoever keeps a copy can replay it to hide every newer release", "Give --expires YYYY-MM-DD",
                           "or --no-expires to sign it without one"})
    EXPECT_NE(refused.err.find(part), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(tmp / "out"));

  const CliResult r = PublishSigned(keys.secretKeyFile, {"--no-expires"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Info().find("Expires="), std::string::npos) << Info();
  const CliResult v = vel::test::Publish({"--verify", keys.publicKeyFile, (tmp / "out").string()});
  EXPECT_EQ(v.code, 0) << v.err;
  EXPECT_NE(v.out.find("Verified with key "), std::string::npos) << v.out;
  // Compared whole, not searched: a missing expiry is a warning next to exit code 0, and nothing
  // else may be on stderr.
  EXPECT_EQ(v.err,
            "update-publish: warning: the update information has no Expires=: it never expires, so whoever keeps a "
            "copy can replay it for ever to hide a newer release (publish with --expires)\n");
}

// Alters the text first and signs it afterwards, so the signature is good in every row and a
// refusal can only come from what the information says.
TEST_F(PublishSignTest, VerifyTakesTheFileListWholeAsTheWizardDoes) {
  ASSERT_EQ(vel::test::Publish({"--version", "1.4.0.2", (tmp / "release").string(), (tmp / "out").string()}).code, 0);
  std::string expiring = Info();
  // Placed right before the [UpdateFiles] header, Expires= becomes the last line of [General],
  // where publishing with --expires puts it as well.
  expiring.insert(expiring.find("[UpdateFiles]\n"), "Expires=2099-01-01\n");
  const vel::publish::SecretKey key = vel::publish::SecretKey::Generate();
  struct Case {
    const char* name;
    std::string text;  // signed as update-publish signs
    int code;
    std::string err;   // a part of stderr, or "" for none at all
  };
  // The text ends inside [UpdateFiles], so an appended line becomes part of the list. The release
  // has two files: 3= is the next free key and 2= repeats one. The line without a key is quoted up
  // to its 40th character, which is why the expected message stops at %VELLUMARK_PATH.
  const Case cases[] = {
      {"complete", expiring, 0, ""},
      {"an entry without target", expiring + "3=http://127.0.0.1/files/x\n", 1,
       "  entry \"3\" of [UpdateFiles] names no target file\n"},
      {"a line that is no entry", expiring + "http://127.0.0.1/files/x;%VELLUMARK_PATH%x\n", 1,
       "  [UpdateFiles] holds a line that is no entry (\"http://127.0.0.1/files/x;%VELLUMARK_PATH...\")\n"},
      {"a key named twice", expiring + "2=http://127.0.0.1/files/x;%VELLUMARK_PATH%x\n", 1,
       "  entry \"2\" of [UpdateFiles] appears more than once\n"},
      {"expired", Replaced(expiring, "Expires=2099-01-01", "Expires=2001-02-03"), 1,
       "  the update information expired at 2001-02-03 (Expires=)\n"},
      {"an unreadable expiry", Replaced(expiring, "Expires=2099-01-01", "Expires=morgen"), 1,
       "  Expires=morgen is neither YYYY-MM-DD nor YYYY-MM-DDTHH:MM:SSZ\n"},
  };
  for (const Case& c : cases) {
    WriteFile(tmp / "out/update/update.php",
              vel::publish::SignInformation(c.text, key, "timestamp:0\tfile:update.php"));
    const CliResult v = vel::test::Publish({"--verify", vel::minisign::FormatPublicKey(key.Public()), (tmp / "out").string()});
    EXPECT_EQ(v.code, c.code) << c.name << "\n" << v.err;
    // find("") succeeds on any text, so the row that expects silence needs a comparison of its
    // own.
    if (c.err.empty())
      EXPECT_EQ(v.err, "") << c.name;
    else
      EXPECT_NE(v.err.find(c.err), std::string::npos) << c.name << "\n" << v.err;
    // "Verified" must be printed exactly when the exit code is 0, so the output cannot claim
    // success for a refused folder.
    EXPECT_EQ(v.out.find("Verified") != std::string::npos, c.code == 0) << c.name << "\n" << v.out;
    // The messages must stay plain ASCII. The parameter is unsigned char because a signed char
    // holds bytes from 0x80 up as negative numbers, which would pass the comparison.
    EXPECT_TRUE(std::all_of(v.err.begin(), v.err.end(), [](unsigned char b) { return b < 0x80; }))
        << c.name << "\n" << v.err;
  }
}

}  // namespace
