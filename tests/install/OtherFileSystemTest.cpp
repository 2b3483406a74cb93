// A target folder on another file system below the program folder (the fake places
// "data" on a device of its own and refuses renames and links between devices, as the
// kernel does; the last tests mount a real tmpfs there): its files are staged and kept aside at the top of that file system, so
// every rename stays on one; the journal names that folder, the next start undoes a run
// cut off between two renames from it, and a staging folder someone planted or named
// wrongly in a journal is never acted on.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "RangeFiles.h"
#include "RunFixture.h"
#include "TmpfsMount.h"
#include "engine/crypto/Sha256.h"
#include "install/InstallPaths.h"
#include "install/Partials.h"
#include "install/Recovery.h"
#include "install/StagingFolders.h"
#include "platform/PathRules.h"

namespace vel::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kOtherDevice = 0xfeed0001;

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class OtherFileSystemTest : public RunFixture {
 protected:
  void SetUp() override {
    Installed("Vellumark", "altes Programm", 0755);
    Installed("data/base.bin", "alte Daten", 0640);
    Installed("data/sub/notes.txt", "alte Notizen", 0644);
    fake.devices[P("data")] = kOtherDevice;
    before = Snapshot(tree.Prog());
  }

  // The staging folder on data's file system.
  std::string S() const { return P("data/") + kJournalFolderName + "/"; }

  void OfferRelease() {
    Offer("Vellumark", "neues Programm");
    Offer("data/base.bin", "neue Daten");
    Offer("data/new/extra.txt", "neu hinzugekommen");
  }

  DirSnapshot before;
};

TEST_F(OtherFileSystemTest, StagingFolderIsTheTopOfTheTargetsFileSystemInsideTheProgram) {
  fake.devices[P("data/sub")] = kOtherDevice;  // a second folder of that file system
  fake.devices[P("data/deep/er")] = kOtherDevice + 1;
  fs::create_directories(P("data/deep/er/most"));
  const struct {
    std::string target;
    std::string staging;
  } cases[] = {
      {P("Vellumark"), ""},
      {P("lib/new/x.so"), ""},  // missing folders: the program folder's file system
      {P("data/base.bin"), S()},
      {P("data/sub/notes.txt"), S()},
      {P("data/new/deeper/file"), S()},  // the deepest folder that exists decides
      {P("data/deep/er/most/f"), P("data/deep/er/") + kJournalFolderName + "/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StagingFolderFor(c.target, tree.Prog()), c.staging) << c.target;
}

TEST_F(OtherFileSystemTest, TargetsInsideAStagingFolderAreRefused) {
  Offer("data/.vellumark-update/2.new", "untergeschoben");
  Run();
  EXPECT_EQ(host.log.front(), "Update abgelehnt: Ungültiger Zielpfad \"" +
                                  UserPath(P("data/.vellumark-update/2.new")) + "\" (Eintrag 1).");
  EXPECT_EQ(Snapshot(tree.Prog()), before);
}

TEST_F(OtherFileSystemTest, FilesBelowTheMountAreStagedThereAndMovedInByRename) {
  OfferRelease();
  std::string journalDuringRun;
  fake.onEvent = [&](const std::string& event) {
    if (event.rfind("link " + P("data/base.bin"), 0) == 0)
      journalDuringRun = ReadFileBytes(JournalFile(J()));
  };

  Run();

  ASSERT_TRUE(host.Succeeded()) << testing::PrintToString(host.log);
  EXPECT_EQ(ReadFileBytes(P("Vellumark")), "neues Programm");
  EXPECT_EQ(ReadFileBytes(P("data/base.bin")), "neue Daten");
  EXPECT_EQ(ReadFileBytes(P("data/new/extra.txt")), "neu hinzugekommen");
  EXPECT_EQ(ReadFileBytes(P("data/sub/notes.txt")), "alte Notizen");
  EXPECT_EQ(fs::status(P("data/base.bin")).permissions(), fs::perms(0640)) << "the old file's mode";
  // The old file aside and the new one in, each by one operation on its file system.
  EXPECT_TRUE(Contains(fake.trail, "link " + P("Vellumark") + " " + J() + "1.old"));
  EXPECT_TRUE(Contains(fake.trail, "link " + P("data/base.bin") + " " + S() + "2.old"));
  EXPECT_TRUE(Contains(fake.trail, "rename " + S() + "2.new " + P("data/base.bin")));
  EXPECT_TRUE(Contains(fake.trail, "rename " + S() + "3.new " + P("data/new/extra.txt")));
  EXPECT_EQ(files[1].BackupFile, S() + "2.old");
  // The journal names the staging folder of each entry staged outside its own folder.
  EXPECT_NE(journalDuringRun.find("file 1 1 755 " + P("Vellumark") + "\nfile 2 1 640 " +
                                  P("data/base.bin") + "\nstaging " + S() + "\nfile 3 0 "),
            std::string::npos)
      << journalDuringRun;
  EXPECT_NE(journalDuringRun.find(P("data/new/extra.txt") + "\nstaging " + S() + "\nEnde\n"),
            std::string::npos)
      << journalDuringRun;
  // Nothing of the run stays on either file system.
  EXPECT_FALSE(fs::exists(S()));
  EXPECT_FALSE(fs::exists(J()));
}

TEST_F(OtherFileSystemTest, AFailedMoveBelowTheMountRollsEverythingBack) {
  OfferRelease();
  fake.FailOn(FakeOp::Rename, P("data/new/extra.txt"));

  Run();

  ExpectRolledBackState();
  EXPECT_TRUE(Contains(host.log, "Wiederherstellung von " + UserPath(P("data/base.bin"))));
  EXPECT_EQ(Snapshot(tree.Prog()), before);
}

TEST_F(OtherFileSystemTest, FreeSpaceIsCheckedOnTheFileSystemEachFileIsStagedOn) {
  OfferRelease();
  for (rUpdateFiles& file : files) file.Size = 1000;
  fake.freeSpaceOn[P("data")] = 1500;  // the program folder's has room

  Run();

  EXPECT_TRUE(Contains(host.log, "Update fehlgeschlagen. Nicht genug freier Speicherplatz in " +
                                     UserPath(P("data/")) + ": es fehlen 1,0 MB."))
      << testing::PrintToString(host.log);
  ExpectRolledBackState();
  EXPECT_EQ(Snapshot(tree.Prog()), before);
}

TEST_F(OtherFileSystemTest, AStagingFolderSomeoneElseCanChangeIsNotUsed) {
  OfferRelease();
  fs::create_directory(S());
  ASSERT_EQ(::chmod(S().c_str(), 0777), 0);
  WriteFile(S() + "2.new", "untergeschoben");

  Run();

  EXPECT_TRUE(Contains(host.log, "Update fehlgeschlagen. Der Ordner " + UserPath(S()) +
                                     " ist nicht sicher"))
      << testing::PrintToString(host.log);
  EXPECT_EQ(host.log.back(), kFailed);
  EXPECT_EQ(ReadFileBytes(P("data/base.bin")), "alte Daten");
  EXPECT_EQ(ReadFileBytes(S() + "2.new"), "untergeschoben") << "nothing in it is touched";
  // Nor does the next start act on it.
  InstallSession next(tree.Prog());
  EXPECT_EQ(next.state(), InstallSession::State::Ready) << next.recovery().reason;
  EXPECT_EQ(ReadFileBytes(S() + "2.new"), "untergeschoben");
}

TEST_F(OtherFileSystemTest, AStagingFolderThatIsALinkIsNotFollowed) {
  OfferRelease();
  const std::string elsewhere = tree.Tmp() + "elsewhere";
  fs::create_directory(elsewhere);
  WriteFile(elsewhere + "/2.new", "untergeschoben");
  fs::create_directory_symlink(elsewhere, S().substr(0, S().size() - 1));

  Run();

  EXPECT_TRUE(Contains(host.log, "Update fehlgeschlagen. Der Ordner " + UserPath(S()) +
                                     " ist nicht sicher"))
      << testing::PrintToString(host.log);
  EXPECT_EQ(ReadFileBytes(P("data/base.bin")), "alte Daten");
  EXPECT_EQ(FilesIn(elsewhere + "/"), std::vector<std::string>{"2.new"});
  EXPECT_EQ(ReadFileBytes(elsewhere + "/2.new"), "untergeschoben");
}

TEST_F(OtherFileSystemTest, ADownloadKeptForTheNextRunWaitsOnItsOwnFileSystem) {
  RangeFiles served(server);
  const std::string content(256 * 1024, 'x');
  served.Add("/r/1", content);
  files.push_back({P("data/base.bin"), server.Url("/r/1"), "", ""});
  files.back().Size = content.size();
  files.back().Sha256 = Sha256::Hex(content);
  const std::string broken = OfferBroken("Vellumark", Reply::Status(404, "weg"));

  Run();

  ASSERT_TRUE(host.Failed());
  const std::string partial = PartialFile(S(), files[0].Sha256);
  EXPECT_TRUE(Contains(host.log, "Behalte " + UserPath(partial) + " für den nächsten Versuch"))
      << testing::PrintToString(host.log);
  EXPECT_EQ(fs::file_size(partial), content.size());

  server.Route(broken.substr(broken.find("/broken/")), Reply::Ok("neues Programm"));
  served.ResetCounts();
  for (rUpdateFiles& f : files) f.TempFile = f.BackupFile = "";
  RecordingHost second;
  {
    InstallSession session(tree.Prog());
    ASSERT_EQ(session.state(), InstallSession::State::Ready) << session.recovery().reason;
    InstallRun(second, files, tree.Prog()).InstallUpdate();
  }

  ASSERT_TRUE(second.Succeeded()) << testing::PrintToString(second.log);
  EXPECT_EQ(ReadFileBytes(P("data/base.bin")), content);
  EXPECT_EQ(served.BodyBytesSent(), 1u) << "only the byte that says what the file is";
  EXPECT_FALSE(fs::exists(S()));
  EXPECT_FALSE(fs::exists(J()));
}

// The state a run leaves when it is killed between its renames: the program file is
// new already, data/base.bin still old (and also aside), the journal names both.
class CutOffBetweenRenamesTest : public OtherFileSystemTest {
 protected:
  void CutOff(const std::string& staging) {
    fs::create_directory(J());
    fs::create_directory(S());
    ASSERT_EQ(::chmod(J().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(S().c_str(), 0755), 0);
    WriteFile(StagingList(J()), S() + "\n");
    ASSERT_TRUE(fake.LinkFile(P("Vellumark"), J() + "1.old"));
    WriteFile(J() + "new", "neues Programm", 0755);
    ASSERT_TRUE(fake.RenameFile(J() + "new", P("Vellumark")));
    ASSERT_TRUE(fake.LinkFile(P("data/base.bin"), S() + "2.old"));
    WriteFile(S() + "2.new", "neue Daten", 0640);
    Journal journal;
    journal.phase = "copy";
    journal.entries = {{1, true, 0755, P("Vellumark")},
                       {2, true, 0640, P("data/base.bin"), staging}};
    ASSERT_TRUE(WriteJournal(J(), journal));
  }

  RecoveryReport Restart() {
    InstallSession session(tree.Prog());
    return session.recovery();
  }
};

TEST_F(CutOffBetweenRenamesTest, TheNextStartPutsTheOldReleaseBackFromBothFolders) {
  CutOff(S());

  const RecoveryReport report = Restart();

  EXPECT_EQ(report.kind, RecoveryReport::Kind::RolledBack) << report.reason;
  EXPECT_EQ(Snapshot(tree.Prog()), before);
  EXPECT_FALSE(fs::exists(S()));
  EXPECT_FALSE(fs::exists(J()));
}

TEST_F(CutOffBetweenRenamesTest, AJournalNamingAnotherStagingFolderIsRefused) {
  for (const std::string& staging :
       {P("data/sub/") + kJournalFolderName + "/", P("Vellumark/") + kJournalFolderName + "/",
        tree.Tmp() + kJournalFolderName + "/", P("data/elsewhere/")}) {
    fs::remove_all(J());
    fs::remove_all(S());
    Installed("Vellumark", "altes Programm", 0755);
    Installed("data/base.bin", "alte Daten", 0640);
    CutOff(staging);
    const DirSnapshot cut = Snapshot(tree.Prog());

    const RecoveryReport report = Restart();

    EXPECT_EQ(report.kind, RecoveryReport::Kind::Failed) << staging;
    EXPECT_NE(report.reason.find("nicht vertrauenswürdig"), std::string::npos) << report.reason;
    EXPECT_EQ(Snapshot(tree.Prog()), cut) << "nothing changed for " << staging;
  }
}

TEST_F(CutOffBetweenRenamesTest, AStagingFolderOthersCanWriteStopsTheRecovery) {
  CutOff(S());
  ASSERT_EQ(::chmod(S().c_str(), 0777), 0);
  const DirSnapshot cut = Snapshot(tree.Prog());

  const RecoveryReport report = Restart();

  EXPECT_EQ(report.kind, RecoveryReport::Kind::Failed);
  EXPECT_NE(report.reason.find(UserPath(S())), std::string::npos) << report.reason;
  EXPECT_EQ(Snapshot(tree.Prog()), cut);
}

TEST_F(CutOffBetweenRenamesTest, AStagingFolderThatIsGoneKeepsTheJournalForTheNextStart) {
  CutOff(S());
  fs::remove_all(S());  // its file system no longer mounted

  const RecoveryReport report = Restart();

  EXPECT_EQ(report.kind, RecoveryReport::Kind::Failed);
  EXPECT_NE(report.reason.find("fehlt"), std::string::npos) << report.reason;
  EXPECT_TRUE(fs::exists(JournalFile(J())));
}

TEST_F(CutOffBetweenRenamesTest, WithoutAJournalTheLeftoversInAListedFolderGo) {
  CutOff(S());
  // Cut off after the new release was complete: the journal is gone, backups remain.
  ASSERT_TRUE(fake.RenameFile(S() + "2.new", P("data/base.bin")));
  fs::remove(JournalFile(J()));

  const RecoveryReport report = Restart();

  EXPECT_EQ(report.kind, RecoveryReport::Kind::Completed) << report.reason;
  EXPECT_EQ(ReadFileBytes(P("data/base.bin")), "neue Daten");
  EXPECT_FALSE(fs::exists(S()));
  EXPECT_FALSE(fs::exists(J()));
}

// The same with a real tmpfs on "data": the kernel itself refuses any rename between
// the two file systems.
class RealMountTest : public RunFixture {
 protected:
  void SetUp() override {
    fs::create_directories(P("data"));
    mount = std::make_unique<TmpfsMount>(P("data"));
    if (!mount->mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << mount->why();
    Installed("Vellumark", "altes Programm", 0755);
    Installed("data/base.bin", "alte Daten", 0640);
    Installed("data/sub/notes.txt", "alte Notizen", 0644);
    before = Snapshot(tree.Prog());
    Offer("Vellumark", "neues Programm");
    Offer("data/base.bin", "neue Daten");
    Offer("data/new/extra.txt", "neu hinzugekommen");
  }
  // Unmounted before the test's folder goes.
  void TearDown() override { mount.reset(); }

  std::string S() const { return P("data/") + kJournalFolderName + "/"; }

  std::unique_ptr<TmpfsMount> mount;
  DirSnapshot before;
};

TEST_F(RealMountTest, AFileOnTheMountedFileSystemIsInstalled) {
  Run();

  ASSERT_TRUE(host.Succeeded()) << testing::PrintToString(host.log);
  EXPECT_EQ(ReadFileBytes(P("Vellumark")), "neues Programm");
  EXPECT_EQ(ReadFileBytes(P("data/base.bin")), "neue Daten");
  EXPECT_EQ(ReadFileBytes(P("data/new/extra.txt")), "neu hinzugekommen");
  EXPECT_EQ(fs::status(P("data/base.bin")).permissions(), fs::perms(0640));
  EXPECT_TRUE(Contains(fake.trail, "rename " + S() + "2.new " + P("data/base.bin")));
  EXPECT_FALSE(fs::exists(S()));
  EXPECT_FALSE(fs::exists(J()));
}

TEST_F(RealMountTest, AFailureAfterTheFirstMoveOnTheMountRollsBack) {
  fake.FailOn(FakeOp::Rename, P("data/new/extra.txt"));

  Run();

  ExpectRolledBackState();
  EXPECT_EQ(Snapshot(tree.Prog()), before);
  EXPECT_FALSE(fs::exists(S()));
}

}  // namespace
}  // namespace vel::test
