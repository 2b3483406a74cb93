// A wizard built with a vendor key: a signed release is offered and installed; an answer
// whose signature does not hold is the error box of a failed request, and no file is
// ever asked for.
#include "engine/PublicKeys.h"
#include "tests/support/MinisignTool.h"
#include "tests/wizard/FlowFixture.h"

namespace vel::test {
namespace {

const std::string kNewProgram = "neue Version";

// The members are initialised in the order they are declared, and it must stay so: the key pair is
// made in keysDir, and the key list takes the public key from that pair.
class SignedUpdate : public FlowFixture {
 protected:
  TempDir keysDir;
  MinisignKeys vendor = MinisignKeyPair(keysDir, "vendor");
  PublicKeysForTesting keys{{vendor.publicKey}};

  std::string Information() {
    // The program file is served in the refused cases as well, so their count of zero file
    // requests shows that the wizard did not ask, not that there was nothing to get.
    server.Route("/files/vellumark", Reply::Ok(kNewProgram));
    return "[General]\nCurrentVersion=1.4.0.2\nInfo=Neu\nUpdateWebsite=\n[UpdateFiles]\n1=" +
           server.Url("/files/vellumark") + ";%VELLUMARK_PATH%vellumark;" + sha256 + ";" +
           std::to_string(kNewProgram.size()) + "\n";
  }
  std::string Signed(const std::string& content) { return MinisignSignedAnswer(vendor, keysDir, content); }
  // Whatever the server was asked beyond the update information.
  std::size_t FileRequests() const { return server.Requests().size() - InformationRequests(); }

  std::string sha256 = Sha256Of(kNewProgram);

  static std::string Sha256Of(const std::string& bytes) {
    TempDir d;
    std::string out;
    RunProgram({"sha256sum", d.Write("f", bytes)}, &out);
    // sha256sum prints 64 hex digits and then the file's name, which is cut off here.
    return out.substr(0, 64);
  }
};

TEST_F(SignedUpdate, ASignedReleaseIsOfferedAndInstalled) {
  server.Route("/update/update.php", Reply::Ok(Signed(Information())));
  auto w = Open();
  w->ClickNext();
  // The streamed text is evaluated only when the assertion fails, and then there is a first
  // message to index.
  ASSERT_TRUE(user.messages.empty()) << user.messages[0].text;
  ASSERT_EQ(w->flow.CurrentPage(), Page::step1);
  w->ClickNext();
  EXPECT_EQ(w->flow.CurrentPage(), Page::updateFinished);
  EXPECT_EQ(ReadFileBytes(programFile), kNewProgram);
  EXPECT_EQ(FileRequests(), 1u);
}

TEST_F(SignedUpdate, AnAnswerThatDoesNotHoldIsAFailedRequestAndNothingIsDownloaded) {
  const std::string good = Signed(Information());
  std::string changed = good;
  // "CurrentVersion=" has 15 characters, so 17 places on is the 4 of "1.4", and the version now
  // reads 1.9.0.2. The length stays the same and the signature is still there, but it no longer
  // fits the content.
  changed[changed.find("CurrentVersion=1.4") + 17] = '9';
  // A correct signature by a key that is not in the wizard's list.
  const MinisignKeys stranger = MinisignKeyPair(keysDir, "stranger");
  struct Case {
    std::string answer;
    std::string error;
  };
  const Case cases[] = {
      {Information(), "Die Update-Informationen sind nicht signiert."},
      {changed, "Die Signatur der Update-Informationen ist ungültig: ihr Inhalt wurde nach dem Signieren verändert."},
      {good + "[General]\nCurrentVersion=9.0.0.0\n",
       "Nach der Signatur der Update-Informationen folgt weiterer Inhalt (\"[General]\")."},
      {MinisignSignedAnswer(stranger, keysDir, Information()),
       "Die Update-Informationen sind mit einem unbekannten Schlüssel (" +
           minisign::KeyIdText(minisign::ParsePublicKey(stranger.publicKey)->id) + ") signiert."},
  };
  for (const Case& c : cases) {
    // The messages would otherwise add up over the cases and the count of one below would fail.
    user.messages.clear();
    server.Route("/update/update.php", Reply::Ok(c.answer));
    auto w = Open();
    w->ClickNext();
    ASSERT_EQ(user.messages.size(), 1u);
    EXPECT_EQ(user.messages[0].text, "Die Updateinformationen konnten nicht geladen werden.\rFehler: " + c.error);
    EXPECT_EQ(user.messages[0].caption, "Auto Update");
    EXPECT_EQ(w->flow.CurrentPage(), Page::Standard);
  }
  // Checked after the loop, so it covers all the cases together.
  EXPECT_EQ(FileRequests(), 0u);
  EXPECT_EQ(ReadFileBytes(programFile), "alte Version");
}

}  // namespace
}  // namespace vel::test
