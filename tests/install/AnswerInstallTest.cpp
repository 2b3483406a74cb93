// An answer as servers in the field write it, read by the engine and installed by the
// run on the system the build is for (Linux, or Windows under Wine): names in
// Windows-1252, a date where newer servers put the hash, a file listed twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RecordingHost.h"
#include "engine/PublicKeys.h"
#include "engine/TUpdate.h"
#include "engine/UpdateInformation.h"
#include "install/InstallRun.h"
#include "install/InstallSession.h"
#include "platform/PathRules.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

namespace vel {
namespace {

// Runs an update from the server's answer to the files on disk, with a loopback server as the
// update server and a temporary directory as the installation. Serve comes first, since its URLs
// go into the file list that Install publishes; Install then has TUpdate read the answer and
// InstallRun carry out the list. The tests judge the result by the files' contents, the host's log
// and the number of downloads the server recorded. The update state is shared by the process, so
// it is reset before and after each test.
std::string Content(const std::string& path) {
  std::ifstream in(NativePath(path), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class AnswerInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.reallySleep = false;
    ResetUpdateState();
    SetUpdateServerHost(server.HostPort());
    platform().ForceDirectories(Prog());
    fake.versions[Program()] = FileVersion{{1, 0, 0, 0}};
  }
  void TearDown() override { ResetUpdateState(); }

  // Ends in a slash because callers append file names to it directly.
  std::string Prog() const { return dir.Path() + "Programme/Vellumark/"; }
  std::string Program() const { return Prog() + "Vellumark.exe"; }

  // Serves content at /files/<name>; returns its URL.
  std::string Serve(const std::string& name, const std::string& content) {
    // The served copy lies under srv/, outside Prog(), so it cannot be mistaken for an installed
    // file.
    test::Reply reply = test::Reply::File(dir.Write("srv/" + name, content));
    reply.close = true;
    server.Route("/files/" + name, reply);
    return server.Url("/files/" + name);
  }

  // The answer read by the engine, then the run on its list under the installation's lock.
  void Install(const std::string& fileList) {
    server.Route("/update/update.php",
                 test::Reply::Ok("[General]\r\nCurrentVersion=1.4.0.2\r\nUpdateWebsite=\r\n[UpdateFiles]\r\n" + fileList));
    TUpdate engine;
    ASSERT_TRUE(engine.LoadUpdateInformation(Program())) << engine.GetErrorText();
    ASSERT_TRUE(engine.IsUpdateNeeded());
    // A named local, so that it lives until Install returns and spans the whole run; a temporary
    // would be gone before the run starts.
    InstallSession session(Prog());
    ASSERT_EQ(session.state(), InstallSession::State::Ready);
    InstallRun(host, engine.GetUpdateFiles(), Prog()).InstallUpdate();
  }

  std::string Log() const {
    std::string text;
    for (const std::string& line : host.log) text += line + "\n";
    return text;
  }

  std::size_t Fetched(const std::string& name) const {
    std::size_t n = 0;
    for (const test::RecordedRequest& r : server.Requests()) n += r.path == "/files/" + name;
    return n;
  }

  test::TempDir dir;
  FakePlatform fake;
  ScopedPlatform scoped{fake};
  // The key list is empty for these tests, and the answers that Install serves carry no signature.
  PublicKeysForTesting unsigned_{std::vector<std::string>{}};
  test::LoopbackServer server;
  test::RecordingHost host;
};

TEST_F(AnswerInstall, AWindows1252NameIsInstalledUnderItsName) {
  const std::string help = Serve("help", "Hilfe 1.4");
  const std::string plain = Serve("plain", "ohne Umlaut");
  // 0xDC is "Ü" in Windows-1252; the second entry's name is UTF-8 already.
  Install("1=" + help + ";%VELLUMARK_PATH%\xDC" "bersicht.chm\r\n"
          "2=" + plain + ";%VELLUMARK_PATH%Ubersicht.chm\r\n"
          "3=" + plain + ";%VELLUMARK_PATH%Hilfe\\\xC3\x84nderungen.txt\r\n");
  ASSERT_TRUE(host.Succeeded()) << Log();
  // The single byte DC has become C3 9C, the UTF-8 form of the same letter. The literal is split
  // after the escape because "be" would otherwise be read as further hex digits.
  EXPECT_EQ(Content(Prog() + "\xC3\x9C" "bersicht.chm"), "Hilfe 1.4");
  EXPECT_EQ(Content(Prog() + "Ubersicht.chm"), "ohne Umlaut");
  // C3 84 was valid UTF-8 already and must stay as it is; converting it from Windows-1252 as well
  // would turn the one letter into two. The backslash in the entry became a subdirectory.
  EXPECT_EQ(Content(Prog() + "Hilfe/\xC3\x84nderungen.txt"), "ohne Umlaut");
  std::vector<std::string> names = platform().ListDirectory(Prog());
  // std::string compares bytes as unsigned, so the name starting with C3 sorts after
  // "Ubersicht.chm", which starts with 55.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Hilfe", "Ubersicht.chm", "\xC3\x9C" "bersicht.chm"}))
      << "no name of raw bytes beside them";
}

TEST_F(AnswerInstall, AnOldAnswerWithADateAndARepeatedEntryInstalls) {
  const std::string a = Serve("a", "neu");
  // 8 + 1 + 7 + 1 = 17 bytes, matching the 17 that ends entry 2 behind the date.
  const std::string b = Serve("b", "siebzehn Zeichen!");
  Install("1=" + a + ";%VELLUMARK_PATH%a.txt;2024-05-01\r\n"
          "2=" + b + ";%VELLUMARK_PATH%b.txt;2024-05-01;17\r\n"
          "3=" + a + ";%VELLUMARK_PATH%a.txt;2024-05-01\r\n");
  ASSERT_TRUE(host.Succeeded()) << Log();
  EXPECT_EQ(Content(Prog() + "a.txt"), "neu");
  EXPECT_EQ(Content(Prog() + "b.txt"), "siebzehn Zeichen!");
  // Entries 1 and 3 agree in both address and target, which is what makes the repetition harmless.
  EXPECT_EQ(Fetched("a"), 1u) << "the repeated entry is one download";
}

// Unlike an exact repetition, two addresses for one target leave open which content is meant, so
// the whole list is refused and the message names both entries.
TEST_F(AnswerInstall, OneTargetFromTwoAddressesIsRefused) {
  const std::string a = Serve("a", "eins");
  const std::string b = Serve("b", "zwei");
  Install("1=" + a + ";%VELLUMARK_PATH%a.txt\r\n2=" + b + ";%VELLUMARK_PATH%a.txt\r\n");
  EXPECT_FALSE(host.Succeeded());
  EXPECT_NE(Log().find("ist mehrfach angegeben (Eintr\xC3\xA4ge 1 und 2)"), std::string::npos) << Log();
  EXPECT_FALSE(platform().FileExists(Prog() + "a.txt"));
  // No request for either file means that the conflict is found before the first download, not
  // when the second file is about to replace the first.
  EXPECT_EQ(Fetched("a") + Fetched("b"), 0u);
}

}  // namespace
}  // namespace vel
