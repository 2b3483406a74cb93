// The installation run on Windows with real files and a loopback server: German names,
// a running program that is replaced, a file another process holds (rollback), paths
// compared without case, the leftovers of a file in use removed at the next start, a
// program file that is never missing, and a subfolder swapped for a link mid-run.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "RecordingHost.h"
#include "engine/crypto/Sha256.h"
#include "engine/delta/ZstdPatch.h"
#include "install/InstallRun.h"
#include "install/InstallSession.h"
#include "install/Journal.h"
#include "platform/PathRules.h"
#include "platform/fake/FakePlatform.h"
#include "platform/win32/Win32.h"
#include "platform/win32/WinText.h"
#include "tests/platform/WinTestFiles.h"
#include "tests/support/LoopbackServer.h"

namespace vel {
namespace {

using test::Quote;
using test::Snapshot;
using test::TestChild;

// The test double with a hook that runs before each operation that changes a name:
// "link <existing> <new name>", "rename <from> <to>", "delete <path>", "mkdir <dir>".
class HookedPlatform : public FakePlatform {
 public:
  std::function<void(const std::string& event)> onEvent;

  FileResult LinkFile(const std::string& existing, const std::string& link) override {
    Event("link " + existing + " " + link);
    return FakePlatform::LinkFile(existing, link);
  }
  FileResult RenameFile(const std::string& from, const std::string& to) override {
    Event("rename " + from + " " + to);
    return FakePlatform::RenameFile(from, to);
  }
  FileResult RemoveFile(const std::string& path) override {
    Event("delete " + path);
    return FakePlatform::RemoveFile(path);
  }
  FileResult MakeDirectory(const std::string& dir) override {
    Event("mkdir " + dir);
    return FakePlatform::MakeDirectory(dir);
  }

 private:
  void Event(const std::string& event) {
    if (onEvent) onEvent(event);
  }
};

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

  // No line of the log spells a path with '/': only the web addresses keep theirs.
  void ExpectBackslashedPaths() const {
    for (const std::string& line : host.log) {
      const std::size_t address = line.find("http://");
      EXPECT_EQ(line.substr(0, address).find('/'), std::string::npos) << line;
    }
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

  // The events before which target was missing from the program folder.
  std::vector<std::string>& WatchForMissing(const std::string& target) {
    fake.onEvent = [this, path = Prog() + target](const std::string& event) {
      if (!platform().FileExists(path)) missingAt.push_back(event);
    };
    return missingAt;
  }

  test::WinTempDir dir;
  HookedPlatform fake;
  ScopedPlatform scoped{fake};
  test::LoopbackServer server;
  test::RecordingHost host;
  TUpdateFiles files;
  std::map<std::string, std::string> release;  // target -> content
  std::vector<std::string> missingAt;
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
  // The user reads the paths in the log as Windows spells them.
  EXPECT_TRUE(Logged("Installiere " + UserPath(Prog()) + "Erweiterungen\\Export ä\\export.dll"))
      << ::testing::PrintToString(host.log);
  ExpectBackslashedPaths();
}

// Without libzstd the run still leaves a file that is already up to date alone, and an
// entry's patches are never fetched: its whole file is.
TEST_F(WinInstall, AnUpToDateFileIsLeftAloneAndPatchesAreNotUsedWithoutZstd) {
  Installed("Vellumark.exe", "MZ Vellumark 1.0");
  Installed("Lizenz.txt", "Lizenz, unverändert");
  const auto before = Snapshot(Prog());
  Offer("Vellumark.exe", "MZ Vellumark 1.4, etwas größer");
  files.back().Size = release["Vellumark.exe"].size();
  files.back().Sha256 = Sha256::Hex(release["Vellumark.exe"]);
  files.back().Patches.push_back(
      {server.Url("/patch"), Sha256::Hex("MZ Vellumark 1.0"), 5, std::string(64, 'a')});
  Offer("Lizenz.txt", "Lizenz, unverändert");
  files.back().Size = release["Lizenz.txt"].size();
  files.back().Sha256 = Sha256::Hex(release["Lizenz.txt"]);
  std::vector<std::string> events;
  fake.onEvent = [&](const std::string& event) { events.push_back(event); };

  Run();
  EXPECT_TRUE(host.Succeeded()) << ::testing::PrintToString(host.log);
  EXPECT_EQ(Snapshot(Prog()), Expected(before));
  EXPECT_TRUE(Logged(UserPath(Prog() + "Lizenz.txt") + " ist bereits aktuell."));
  EXPECT_TRUE(Logged("Beginne Download von " + files[0].URL));
  for (const test::RecordedRequest& r : server.Requests())
    EXPECT_TRUE(r.path == "/f0" || (ZstdAvailable() && r.path == "/patch")) << r.path;
  for (const std::string& event : events)
    EXPECT_EQ(event.find("Lizenz"), std::string::npos) << event;
}

TEST_F(WinInstall, RunningProgramIsReplacedAndItsOldFileGoesAtTheNextStart) {
  const std::string program = Prog() + "Vellumark.exe";
  platform().ForceDirectories(Prog());
  ASSERT_TRUE(test::CopyTestFile(TestChild(), program));
  test::Process running(Quote(program) + " wait 6000");
  ASSERT_TRUE(test::WaitFor(program + ".running"));
  platform().RemoveFile(program + ".running");
  Offer("Vellumark.exe", "MZ Vellumark 1.4");

  Run();
  EXPECT_TRUE(host.Succeeded()) << ::testing::PrintToString(host.log);
  EXPECT_EQ(test::ReadBytes(program), "MZ Vellumark 1.4");
  // The running file could neither be replaced under its name nor lose its second name
  // after the update: both names wait, moved aside into the update's folder, none in the
  // program folder.
  EXPECT_EQ(platform().ListDirectory(JournalFolder(Prog())),
            (std::vector<std::string>{std::string("1.old.1") + kInUseSuffix,
                                      std::string("Vellumark.exe.1") + kInUseSuffix}));
  EXPECT_EQ(platform().ListDirectory(Prog()),
            (std::vector<std::string>{".vellumark-update", "Vellumark.exe"}));

  // Once the program has ended, the next start removes it without a word.
  EXPECT_EQ(running.Wait(), 0);
  platform().RemoveFile(program + ".running");
  {
    InstallSession next(Prog());
    EXPECT_EQ(next.state(), InstallSession::State::Ready);
    EXPECT_EQ(next.recovery().reason, "");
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
  const auto& missing = WatchForMissing("Vellumark.exe");

  Run();
  EXPECT_EQ(missing, std::vector<std::string>{}) << "the program file was missing, also in the rollback";
  EXPECT_TRUE(host.Failed());
  EXPECT_TRUE(Logged("Update fehlgeschlagen. Konnte Datei " + UserPath(held) + " nicht löschen"));
  EXPECT_TRUE(Logged("Grund: Die Datei wird von einem anderen Prozess verwendet"));
  EXPECT_TRUE(Logged("Wiederherstellung von " + UserPath(Prog()) + "Vellumark.exe"));
  ExpectBackslashedPaths();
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
  EXPECT_TRUE(Logged("Update abgelehnt: Zielpfad \"" + UserPath(Prog()) +
                     "VELLUMARK.EXE\" ist mehrfach angegeben (Einträge 1 und 2)."))
      << ::testing::PrintToString(host.log);
  EXPECT_EQ(Snapshot(Prog()), before);
  EXPECT_TRUE(server.Requests().empty());
}

// The Windows wizard makes no symbolic links: a release with one ends before anything
// is downloaded, with the reason, and the program folder stays as it was.
TEST_F(WinInstall, AReleaseWithALinkIsRefusedBeforeAnyDownload) {
  Installed("Vellumark.exe", "MZ Vellumark 1.0");
  const auto before = Snapshot(Prog());
  Offer("Vellumark.exe", "MZ 1.4");
  rUpdateFiles link;
  link.FileName = Prog() + "bin/vellumark.exe";
  link.LinkContent = "../Vellumark.exe";
  files.push_back(link);
  Run();
  EXPECT_TRUE(host.Failed());
  EXPECT_TRUE(Logged("Update fehlgeschlagen. Konnte Verknüpfung " + UserPath(Prog()) +
                     "bin\\vellumark.exe -> ../Vellumark.exe nicht anlegen."))
      << ::testing::PrintToString(host.log);
  EXPECT_TRUE(Logged("Grund: Symbolische Verknüpfungen werden unter Windows nicht angelegt"));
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
    EXPECT_TRUE(Logged("Update abgelehnt: Ungültiger Zielpfad \"" + UserPath(refused[i]) + "\" (Eintrag " +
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

// The old file takes its second name before the new one replaces it with one rename:
// at no moment of the run is the program file missing.
TEST_F(WinInstall, ProgramFileIsNeverMissingWhileTheRunReplacesIt) {
  Installed("Vellumark.exe", "MZ Vellumark 1.0");
  Installed("Hilfe/hilfe.txt", "Hilfe 1.0");
  const auto before = Snapshot(Prog());
  Offer("Vellumark.exe", "MZ Vellumark 1.4");
  Offer("Hilfe/hilfe.txt", "Hilfe 1.4");
  Offer("Neu/neu.txt", "neu");
  std::vector<std::string> events;
  const std::string program = Prog() + "Vellumark.exe";
  fake.onEvent = [&](const std::string& event) {
    events.push_back(event);
    if (!platform().FileExists(program)) missingAt.push_back(event);
  };

  Run();
  EXPECT_TRUE(host.Succeeded()) << ::testing::PrintToString(host.log);
  EXPECT_EQ(missingAt, std::vector<std::string>{});
  EXPECT_EQ(Snapshot(Prog()), Expected(before));
  const std::string folder = JournalFolder(Prog());
  const auto kept = std::find(events.begin(), events.end(), "link " + program + " " + folder + "1.old");
  const auto replaced = std::find(events.begin(), events.end(), "rename " + folder + "1.new " + program);
  EXPECT_TRUE(kept < replaced && replaced != events.end()) << ::testing::PrintToString(events);
}

struct SwapMoment {
  const char* name;
  // The operation just before which lib/ is swapped for a link.
  std::function<std::string(const std::string& prog, const std::string& folder)> event;
};
void PrintTo(const SwapMoment& m, std::ostream* os) { *os << m.name; }

// A subfolder of the program swapped for a link to a folder elsewhere while the run is
// under way, after its targets were checked: the run goes no further through it, rolls
// back what it can reach, and the folder elsewhere stays as it was. What it could not
// put back waits for a start after the link is gone.
class WinInstallSwap : public WinInstall, public ::testing::WithParamInterface<SwapMoment> {};

TEST_P(WinInstallSwap, TheRunRefusesRollsBackAndLeavesTheFolderElsewhereAlone) {
  const std::string elsewhere = dir.File("anderswo");
  dir.Write("anderswo/data.bin", "fremde Daten");
  dir.Write("anderswo/sonst.txt", "unberührt");
  const auto elsewhereBefore = Snapshot(elsewhere);
  const std::string probe = dir.File("probe");
  const std::string kind = test::MakeFolderLink(probe, elsewhere);
  if (kind.empty()) GTEST_SKIP() << "this system makes no link to a folder here";
  ASSERT_TRUE(test::RemoveFolderLink(probe));

  Installed("Vellumark.exe", "MZ altes Programm");
  Installed("lib/data.bin", "alte Daten");
  const auto before = Snapshot(Prog());
  Offer("Vellumark.exe", "MZ neues Programm");
  Offer("lib/data.bin", "neue Daten");
  const std::string lib = Prog() + "lib";
  bool swapped = false;
  fake.onEvent = [&, event = GetParam().event(Prog(), JournalFolder(Prog()))](const std::string& e) {
    if (swapped || e != event) return;
    swapped = MoveFileExW(WidePath(lib).c_str(), WidePath(lib + ".echt").c_str(), 0) &&
              !test::MakeFolderLink(lib, elsewhere).empty();
  };

  Run();
  ASSERT_TRUE(swapped) << kind;
  EXPECT_TRUE(host.Failed());
  EXPECT_TRUE(Logged("Grund: " + platform().ErrorText(ELOOP))) << ::testing::PrintToString(host.log);
  EXPECT_EQ(Snapshot(elsewhere), elsewhereBefore);
  EXPECT_EQ(test::ReadBytes(Prog() + "Vellumark.exe"), "MZ altes Programm");

  // The next start does not reach through the link either; once it is gone and the
  // folder back, the old release is complete again.
  {
    FakePlatform next;
    ScopedPlatform scoped(next);
    InstallSession session(Prog());
    EXPECT_EQ(Snapshot(elsewhere), elsewhereBefore);
  }
  ASSERT_TRUE(test::RemoveFolderLink(lib));
  ASSERT_TRUE(MoveFileExW(WidePath(lib + ".echt").c_str(), WidePath(lib).c_str(), 0));
  {
    FakePlatform next;
    ScopedPlatform scoped(next);
    InstallSession session(Prog());
    EXPECT_EQ(session.state(), InstallSession::State::Ready) << session.recovery().reason;
  }
  EXPECT_EQ(Snapshot(Prog()), before);
  EXPECT_EQ(Snapshot(elsewhere), elsewhereBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, WinInstallSwap,
    ::testing::Values(
        SwapMoment{"WhileTheOldFileIsKept",
                   [](const std::string& prog, const std::string& folder) {
                     return "link " + prog + "lib/data.bin " + MovedOld(folder, 2);
                   }},
        SwapMoment{"WhileTheNewFileMovesIn",
                   [](const std::string& prog, const std::string& folder) {
                     return "rename " + StagedNew(folder, 2) + " " + prog + "lib/data.bin";
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vel
