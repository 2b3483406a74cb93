// The installation run on Windows with real files and a loopback server: German names,
// a running program that is replaced, a file another process holds (rollback), paths
// compared without case, and the leftovers of a file in use removed at the next start.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "RecordingHost.h"
#include "install/InstallRun.h"
#include "install/InstallSession.h"
#include "install/Journal.h"
#include "platform/FakePlatform.h"
#include "tests/platform/WinTestFiles.h"
#include "tests/support/LoopbackServer.h"

namespace vel {
namespace {

using test::Quote;
using test::Snapshot;
using test::TestChild;

class WinInstall : public ::testing::Test {
 protected:
  WinInstall() { fake.reallySleep = false; }

  std::string Prog() const { return dir.Path() + "Programme/Vellumark/"; }

  void Installed(const std::string& target, const std::string& content) { dir.Write("Programme/Vellumark/" + target, content); }

  // A file of the new release, served by the loopback server and listed for target.
  void Offer(const std::string& target, const std::string& content) {
    const std::string name = "f" + std::to_string(files.size());
    // Each answer closes its connection: the server then has no connection left open
    // by the system's HTTP client to wait for when it stops.
    test::Reply reply = test::Reply::File(dir.Write("srv/" + name, content));
    reply.close = true;
    server.Route("/" + name, reply);
    files.push_back(rUpdateFiles{Prog() + target, server.Url("/" + name), "", ""});
    release[target] = content;
  }

  void Run() {
    InstallSession session(Prog());
    ASSERT_EQ(session.state(), InstallSession::State::Ready);
    InstallRun(host, files, Prog()).InstallUpdate();
  }

  bool Logged(const std::string& line) const {
    for (const std::string& l : host.log)
      if (l == line) return true;
    return false;
  }

  // The program folder as the release would leave it, on top of what was there.
  std::map<std::string, std::string> Expected(std::map<std::string, std::string> before) const {
    for (const auto& [target, content] : release) {
      before[target] = content;
      for (std::size_t slash = target.find('/'); slash != std::string::npos;
           slash = target.find('/', slash + 1))
        before[target.substr(0, slash + 1)] = "";
    }
    return before;
  }

  test::WinTempDir dir;
  FakePlatform fake;
  ScopedPlatform scoped{fake};
  test::LoopbackServer server;
  test::RecordingHost host;
  TUpdateFiles files;
  std::map<std::string, std::string> release;  // target -> content
};

TEST_F(WinInstall, ReplacesAndAddsFilesWithGermanNamesByteForByte) {
  Installed("Vellumark.exe", "MZ Vellumark 1.0");
  Installed("Hilfe/Übersicht.txt", "Hilfe 1.0");
  Installed("Lizenz.txt", "Lizenz, unverändert");
  const auto before = Snapshot(Prog());
  Offer("Vellumark.exe", "MZ Vellumark 1.4, etwas größer");
  Offer("Hilfe/Übersicht.txt", "Hilfe 1.4");
  Offer("Erweiterungen/Export ä/export.dll", std::string(300000, 'x'));

  Run();
  EXPECT_TRUE(host.Succeeded()) << ::testing::PrintToString(host.log);
  EXPECT_EQ(Snapshot(Prog()), Expected(before));
  EXPECT_TRUE(Logged("Installiere " + Prog() + "Erweiterungen/Export ä/export.dll"));
}

TEST_F(WinInstall, RunningProgramIsReplacedAndItsOldFileGoesAtTheNextStart) {
  const std::string program = Prog() + "Vellumark.exe";
  platform().ForceDirectories(Prog());
  ASSERT_TRUE(platform().CopyFile(TestChild(), program, true));
  test::Process running(Quote(program) + " wait 6000");
  ASSERT_TRUE(test::WaitFor(program + ".running"));
  platform().RemoveFile(program + ".running");
  Offer("Vellumark.exe", "MZ Vellumark 1.4");

  Run();
  EXPECT_TRUE(host.Succeeded()) << ::testing::PrintToString(host.log);
  EXPECT_EQ(test::ReadBytes(program), "MZ Vellumark 1.4");
  // The old program file could not be deleted while it runs: it waits, moved aside.
  EXPECT_EQ(platform().ListDirectory(JournalFolder(Prog())),
            std::vector<std::string>{std::string("1.old.1") + kInUseSuffix});

  // Once the program has ended, the next start removes it without a word.
  EXPECT_EQ(running.Wait(), 0);
  platform().RemoveFile(program + ".running");
  {
    InstallSession next(Prog());
    EXPECT_EQ(next.state(), InstallSession::State::Ready);
    EXPECT_EQ(next.recovery().message, "");
  }
  EXPECT_EQ(Snapshot(Prog()), (std::map<std::string, std::string>{{"Vellumark.exe", "MZ Vellumark 1.4"}}));
}

TEST_F(WinInstall, FileHeldByAnotherProcessRollsTheUpdateBack) {
  Installed("Vellumark.exe", "MZ Vellumark 1.0");
  Installed("Daten/Vorlage.dot", "Vorlage 1.0");
  Installed("readme.txt", "Lies mich 1.0");
  const auto before = Snapshot(Prog());
  Offer("Vellumark.exe", "MZ Vellumark 1.4");
  Offer("Daten/Vorlage.dot", "Vorlage 1.4");
  Offer("readme.txt", "Lies mich 1.4");
  const std::string held = Prog() + "Daten/Vorlage.dot";
  test::Process holder(Quote(TestChild()) + " hold " + Quote(held) + " 4000");
  ASSERT_TRUE(test::WaitFor(held + ".holding"));
  platform().RemoveFile(held + ".holding");

  Run();
  EXPECT_TRUE(host.Failed());
  EXPECT_TRUE(Logged("Update fehlgeschlagen. Konnte Datei " + held + " nicht löschen"));
  EXPECT_TRUE(Logged("Grund: Die Datei wird von einem anderen Prozess verwendet"));
  EXPECT_TRUE(Logged("Wiederherstellung von " + Prog() + "Vellumark.exe"));
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(Snapshot(Prog()), before);
}

TEST_F(WinInstall, TargetsThatDifferOnlyInCaseAreOneFile) {
  Installed("Vellumark.exe", "MZ Vellumark 1.0");
  const auto before = Snapshot(Prog());
  Offer("Vellumark.exe", "MZ 1.4");
  Offer("VELLUMARK.EXE", "MZ 1.4 again");
  Run();
  EXPECT_TRUE(host.Failed());
  EXPECT_TRUE(Logged("Update abgelehnt: Zielpfad \"" + Prog() +
                     "VELLUMARK.EXE\" ist mehrfach angegeben (Einträge 1 und 2)."))
      << ::testing::PrintToString(host.log);
  EXPECT_EQ(Snapshot(Prog()), before);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(WinInstall, TargetsOutsideTheProgramFolderOrInTheJournalAreRefused) {
  Installed("Vellumark.exe", "MZ Vellumark 1.0");
  const auto before = Snapshot(Prog());
  Offer("../Fremd.exe", "x");
  Offer(".VELLUMARK-UPDATE/lock", "x");
  files.push_back(rUpdateFiles{"C:/Windows/system32/x.dll", server.Url("/f0"), "", ""});
  files.push_back(rUpdateFiles{"Vellumark.exe", server.Url("/f0"), "", ""});
  Run();
  EXPECT_TRUE(host.Failed());
  const std::string refused[] = {Prog() + "../Fremd.exe", Prog() + ".VELLUMARK-UPDATE/lock",
                                 "C:/Windows/system32/x.dll", "Vellumark.exe"};
  for (std::size_t i = 0; i < std::size(refused); ++i)
    EXPECT_TRUE(Logged("Update abgelehnt: Ungültiger Zielpfad \"" + refused[i] + "\" (Eintrag " +
                       std::to_string(i + 1) + ")."))
        << refused[i] << "\n" << ::testing::PrintToString(host.log);
  EXPECT_EQ(Snapshot(Prog()), before);
}

TEST_F(WinInstall, BackslashedTargetsInsideTheFolderAreInstalled) {
  Installed("Hilfe/hilfe.txt", "1.0");
  const auto before = Snapshot(Prog());
  Offer("Hilfe/hilfe.txt", "1.4");
  std::string backslashed = files[0].FileName;
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  files[0].FileName = backslashed;
  Run();
  EXPECT_TRUE(host.Succeeded()) << ::testing::PrintToString(host.log);
  EXPECT_EQ(Snapshot(Prog()), Expected(before));
}

}  // namespace
}  // namespace vel
