// Failures after the downloads: a failure before any old file moved ends cleanly with
// nothing touched; a failed move, a failed installation or an unexpected error rolls
// back so the program directory is exactly as before and nothing of the run is left.
// What a rollback cannot finish, the next start does.

#include <algorithm>
#include <filesystem>

#include "RunFixture.h"

namespace vel::test {
namespace {

namespace fs = std::filesystem;

// The reason line expected after a failure that the fake raises without a given error; faults that
// set an error of their own, such as ENOSPC, expect another text.
const std::string kDenied = "Grund: Zugriff verweigert";

// Three installed files that the update replaces.
class ThreeReplacedTest : public RunFixture {
 protected:
  void SetUp() override {
    // The literal is split after \x7f because a hex escape takes every hex digit that follows, and
    // the E of ELF would be read as part of it.
    Installed("Vellumark",
              "\x7f"
              "ELF altes Programm",
              0755);
    Installed("doc/help.txt", "alte Hilfe", 0640);
    Installed("lib/data.bin", "alte Daten", 0600);
    // Taken once the old files are in place and before any test runs the update, so it is the
    // state that every rollback is compared with.
    before = Snapshot(tree.Prog());
    // The order of the offers fixes the record numbers. files[] counts from 0, but the names in
    // the journal folder count from 1, so doc/help.txt is files[1] and its download is
    // StagedNew(J(), 2).
    urls = {Offer("Vellumark",
                  "\x7f"
                  "ELF neues Programm"),
            Offer("doc/help.txt", "neue Hilfe"), Offer("lib/data.bin", "neue Daten, mehr davon")};
  }

  // The log of a run up to the point where all downloads are through and the old files are about
  // to be secured. It reads urls, so it can only be called after SetUp.
  std::vector<std::string> Head() const {
    return {"Beginne Download von " + urls[0], "Beginne Download von " + urls[1],
            "Beginne Download von " + urls[2],
            "Alte Programmdateien sichern (für eventuelles Rollback)."};
  }

  DirSnapshot before;
  std::vector<std::string> urls;
};

TEST_F(ThreeReplacedTest, SecondOldFileLockedRestoresTheFirstLeavesTheOthers) {
  // Moving an old file aside starts with a link to its second name, so refusing the link for this
  // path stops the run at record 2, before a new file is installed.
  fake.FailOn(FakeOp::Link, P("doc/help.txt"));

  Run();

  EXPECT_EQ(files[1].BackupFile, "") << "the locked file has no backup to restore";
  // The whole log is compared, so an extra line or a changed order fails too. Restore lines are
  // expected for records 1 and 3 but not for record 2, whose BackupFile stayed empty.
  const std::vector<std::string> expected =
      Head() +
      std::vector<std::string>{
          "Lösche alte Programmdateien.",
          "Update fehlgeschlagen. Konnte Datei " + P("doc/help.txt") + " nicht löschen",
          kDenied,
          "Starte Rollback ...",
          "Wiederherstellung von " + P("Vellumark"),
          "Wiederherstellung von " + P("lib/data.bin"),
      } +
      CleanupLines() + std::vector<std::string>{kFailed};
  EXPECT_EQ(host.log, expected);
  ExpectRolledBackState();
  EXPECT_EQ(Snapshot(tree.Prog()), before);
  EXPECT_TRUE(TempLeft().empty());
}

TEST_F(ThreeReplacedTest, ARestoreThatFailsKeepsItsBackupAndTheNextStartFinishes) {
  // Renames: the journal twice, the first new file in, the second refused, the first
  // old file back refused.
  fake.FailNthCall(FakeOp::Rename, 4);
  // A refused call still counts: the move of the second new file is rename 4, so the first restore
  // of the rollback is rename 5. Adding or dropping a rename earlier in the run shifts both
  // numbers.
  fake.FailNthCall(FakeOp::Rename, 5);

  Run();

  // Read after the run, because the run itself fills in BackupFile. The failure line must name
  // this path, since it is where the user's old file now lies.
  const std::string kept = files[0].BackupFile;
  // One failed restore does not stop the rollback: records 2 and 3 are still restored after it.
  // The 0 given to CleanupLines is the index of the one record whose download had already been
  // moved into place.
  const std::vector<std::string> expected =
      Head() + std::vector<std::string>{
                   "Lösche alte Programmdateien.",
                   "Kopiere neue Programmdateien.",
                   "Installiere " + P("Vellumark"),
                   "Installiere " + P("doc/help.txt"),
                   "Update fehlgeschlagen. Konnte Datei " + P("doc/help.txt") + " nicht installieren",
                   kDenied,
                   "Starte Rollback ...",
                   "Wiederherstellung von " + P("Vellumark"),
                   "Wiederherstellung von " + P("Vellumark") +
                       " fehlgeschlagen. Die Sicherung bleibt erhalten: " + kept,
                   kDenied,
                   "Wiederherstellung von " + P("doc/help.txt"),
                   "Wiederherstellung von " + P("lib/data.bin"),
               } +
      CleanupLines({0}) +
      std::vector<std::string>{
          "Die Wiederherstellung wird beim nächsten Start des Updates fortgesetzt.", kFailed};
  EXPECT_EQ(host.log, expected);
  EXPECT_TRUE(host.Failed());
  EXPECT_EQ(ReadFileBytes(kept),
            "\x7f"
            "ELF altes Programm");
  // The journal has to outlive the failed rollback, as the next start picks up the unfinished
  // restore from it.
  EXPECT_TRUE(fs::exists(JournalFile(J())));

  {
    // Constructing the session is enough to finish the recovery; no run is started. Only the first
    // file was still missing, hence the count of 1. The inner scope ends the session before the
    // final snapshot is taken.
    InstallSession next(tree.Prog());
    EXPECT_EQ(next.recovery().kind, RecoveryReport::Kind::RolledBack);
    EXPECT_NE(next.recovery().reason.find("1 Datei zurückgelegt"), std::string::npos)
        << next.recovery().reason;
  }
  EXPECT_EQ(Snapshot(tree.Prog()), before);
}

// A failure while the new files are made ready: nothing of the installation has
// changed, the run ends with the failure line, and nothing of it is left.
struct BackupFault {
  const char* name;
  // Called after SetUp and before the run. The cases are built before a fixture exists, so paths
  // that depend on the temporary tree can only be worked out in here.
  std::function<void(RunFixture&, FakePlatform&)> arrange;
  std::vector<std::string> lines;  // "<P>" stands for the program directory, "<J>" the journal's
};
// GoogleTest finds this by argument-dependent lookup and prints the case name; without it a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const BackupFault& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one that RunFixture already has.
class BackupFailureTest : public ThreeReplacedTest,
                          public ::testing::WithParamInterface<BackupFault> {};

TEST_P(BackupFailureTest, EndsCleanlyBeforeAnythingIsTouched) {
  GetParam().arrange(*this, fake);
  // Taken after arrange, not reused from SetUp, because TargetIsAFolder changes the program
  // directory itself and would never match the earlier snapshot.
  const DirSnapshot start = Snapshot(tree.Prog());

  Run();

  std::vector<std::string> lines;
  for (std::string line : GetParam().lines) {
    // Both marks are three characters long, which is the 3 in replace, and only the first
    // occurrence of each is filled in. The values end in '/', so "<P>lib/data.bin" becomes a full
    // path without a separator being added.
    for (const auto& [mark, value] : {std::pair{"<P>", tree.Prog()}, std::pair{"<J>", J()}})
      if (auto at = line.find(mark); at != std::string::npos) line.replace(at, 3, value);
    lines.push_back(line);
  }
  // The rollback line is followed directly by the cleanup. There are no restore lines, as no old
  // file had moved when the failure came.
  const std::vector<std::string> expected = Head() + lines +
                                            std::vector<std::string>{"Starte Rollback ..."} +
                                            CleanupLines() + std::vector<std::string>{kFailed};
  EXPECT_EQ(host.log, expected);
  ExpectRolledBackState();
  EXPECT_EQ(Snapshot(tree.Prog()), start);
  EXPECT_TRUE(TempLeft().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BackupFailureTest,
    ::testing::Values(
        BackupFault{"TargetIsAFolder",
                    [](RunFixture& r, FakePlatform&) {
                      // The old file has to go first, since a directory cannot be created where a
                      // file stands. This happens after the offers, so the run meets a folder
                      // where it expects the file of record 3.
                      fs::remove(r.P("lib/data.bin"));
                      fs::create_directory(r.P("lib/data.bin"));
                    },
                    {"Update fehlgeschlagen. Konnte Datei <P>lib/data.bin nicht für Rollback "
                     "sichern.",
                     "Grund: Das Ziel ist ein Verzeichnis"}},
        BackupFault{"BitsNotSet",
                    [](RunFixture& r, FakePlatform& p) {
                      // The permission bits are set on the staged download, before it is moved in.
                      // The log still names the target doc/help.txt, not the staged file.
                      p.FailOn(FakeOp::SetFileMode, StagedNew(r.J(), 2));
                    },
                    {"Update fehlgeschlagen. Konnte Datei <P>doc/help.txt nicht installieren",
                     kDenied}},
        BackupFault{"NotOnDisk",
                    [](RunFixture& r, FakePlatform& p) { p.FailOn(FakeOp::SyncFileSystems, r.J()); },
                    {"Update fehlgeschlagen. Die neuen Programmdateien konnten nicht dauerhaft "
                     "gespeichert werden",
                     kDenied}},
        BackupFault{"JournalNotWritten",
                    [](RunFixture& r, FakePlatform& p) {
                      // Built by hand because the error matters here: ENOSPC must come out as the
                      // text about missing space. The journal is written as "journal.tmp" and then
                      // renamed, so the fault sits on the .tmp name while the message names the
                      // journal.
                      Fault f;
                      f.op = FakeOp::WriteFile;
                      f.path = JournalFile(r.J()) + ".tmp";
                      f.error = ENOSPC;
                      p.Fail(f);
                    },
                    {"Update fehlgeschlagen. Konnte das Journal <J>journal nicht schreiben",
                     "Grund: Auf dem Datenträger ist kein Speicherplatz mehr frei"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Two replaced and two new files, the new ones in folders that do not exist yet.
struct CopyFault {
  const char* name;
  std::function<void(RunFixture&, FakePlatform&)> arrange;
  std::vector<std::string> failLines;  // "<P>" stands for the program directory
  // In record order, which is the order in which the rollback logs them.
  std::vector<std::string> removed;    // new files the rollback takes away again
  // In the order of removal, the deepest level first: lib can only go once lib/extra is gone.
  std::vector<std::string> dirsRemoved;
  // Counted from 0 and passed on to CleanupLines, so {0, 1} means that the first two records had
  // been installed when the failure came.
  std::vector<std::size_t> movedIn;    // records whose download was moved into place
};
void PrintTo(const CopyFault& c, std::ostream* os) { *os << c.name; }

class CopyPhaseFailureTest : public RunFixture, public ::testing::WithParamInterface<CopyFault> {
 protected:
  // Fills in the first "<P>" and returns a text without one unchanged.
  std::string Expand(std::string s) const {
    if (auto at = s.find("<P>"); at != std::string::npos) s.replace(at, 3, tree.Prog());
    return s;
  }
};

TEST_P(CopyPhaseFailureTest, FullRollbackRemovesWhatWasAddedAndRestoresTheRest) {
  Installed("Vellumark",
            "\x7f"
            "ELF altes Programm",
            0755);
  Installed("doc/help.txt", "alte Hilfe", 0640);
  const DirSnapshot before = Snapshot(tree.Prog());
  // New and replaced files alternate on purpose: records 1 and 3 replace a file, 2 and 4 add one
  // in a missing folder. A failure at record 3 or 4 therefore leaves both kinds to undo.
  Offer("Vellumark",
        "\x7f"
        "ELF neues Programm");
  Offer("plugins/export.sh", "#!/bin/sh\n");
  Offer("doc/help.txt", "neue Hilfe");
  Offer("lib/extra/data.bin", "neue Daten");
  GetParam().arrange(*this, fake);

  Run();

  // The order of the rollback: added files go first, then the old files come back, and the folders
  // go last because they must be empty by then.
  std::vector<std::string> rollback{"Starte Rollback ..."};
  for (const std::string& f : GetParam().removed) rollback.push_back("Entferne " + P(f));
  rollback.push_back("Wiederherstellung von " + P("Vellumark"));
  rollback.push_back("Wiederherstellung von " + P("doc/help.txt"));
  for (const std::string& d : GetParam().dirsRemoved)
    rollback.push_back("Entferne Verzeichnis " + P(d));
  rollback = rollback + CleanupLines(GetParam().movedIn) + std::vector<std::string>{kFailed};

  std::vector<std::string> failLines;
  for (const std::string& line : GetParam().failLines) failLines.push_back(Expand(line));
  const std::vector<std::string> tail = failLines + rollback;
  // Only the end of the log is compared, as the part before it depends on how far the case got.
  // This check keeps the iterator arithmetic below from reaching before the start of a shorter
  // log.
  ASSERT_GT(host.log.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(host.log.end() - static_cast<std::ptrdiff_t>(tail.size()),
                                     host.log.end()),
            tail);
  ExpectRolledBackState();
  EXPECT_EQ(Snapshot(tree.Prog()), before);
  EXPECT_TRUE(TempLeft().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CopyPhaseFailureTest,
    ::testing::Values(
        CopyFault{"FolderNotCreated",
                  [](RunFixture& r, FakePlatform& p) {
                    // Refusing the upper level is enough, though the message names the whole
                    // folder lib/extra/. The first three records are already in place by then, so
                    // folders are made as their record is reached. No level of lib was created,
                    // which leaves only plugins to remove.
                    p.FailOn(FakeOp::MakeDirectory, r.P("lib"));
                  },
                  {"Update fehlgeschlagen. Konnte Verzeichnis <P>lib/extra/ nicht erstellen"},
                  {"plugins/export.sh"},
                  {"plugins"},
                  {0, 1, 2}},
        CopyFault{"MoveRefused",
                  [](RunFixture&, FakePlatform& p) {
                    // The journal, the journal again, two moved in.
                    p.FailNthCall(FakeOp::Rename, 5);
                  },
                  {"Update fehlgeschlagen. Konnte Datei <P>doc/help.txt nicht installieren",
                   "Grund: Zugriff verweigert"},
                  {"plugins/export.sh"},
                  {"plugins"},
                  {0, 1}},
        CopyFault{"NotOnDisk",
                  [](RunFixture& r, FakePlatform& p) {
                    // The path tells this flush from the earlier one, which the other NotOnDisk
                    // case refuses with the journal folder. Here all four files have been moved
                    // in, so everything has to be undone.
                    p.FailOn(FakeOp::SyncFileSystems, r.P("lib/extra/data.bin"));
                  },
                  {"Update fehlgeschlagen. Die neuen Programmdateien konnten nicht dauerhaft "
                   "gespeichert werden",
                   "Grund: Zugriff verweigert"},
                  {"plugins/export.sh", "lib/extra/data.bin"},
                  {"lib/extra", "lib", "plugins"},
                  {0, 1, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

class RemovalFailureTest : public RunFixture {};

TEST_F(RemovalFailureTest, AnAddedFileThatCannotBeRemovedIsRemovedAtTheNextStart) {
  Installed("Vellumark",
            "\x7f"
            "ELF altes Programm",
            0755);
  const DirSnapshot before = Snapshot(tree.Prog());
  Offer("Vellumark",
        "\x7f"
        "ELF neues Programm");
  Offer("plugins/new.bin", "neu");
  Offer("doc/help.txt", "neue Hilfe");
  // The journal, the journal again, two moved in, the third refused.
  fake.FailNthCall(FakeOp::Rename, 5);
  // The next session deletes the same path through the same fake, so this refusal must not last
  // beyond the rollback or the recovery could not finish either.
  fake.FailOn(FakeOp::Delete, P("plugins/new.bin"), 1);

  Run();

  // The comparison starts at the rollback line; what the run logged before it is not checked here.
  const auto rollback = std::find(host.log.begin(), host.log.end(), "Starte Rollback ...");
  ASSERT_NE(rollback, host.log.end());
  // doc is removed although its file never arrived, because the folder had been made for it.
  // plugins gets no line, as it still holds the file that could not be deleted.
  const std::vector<std::string> expected =
      std::vector<std::string>{
          "Starte Rollback ...",
          "Entferne " + P("plugins/new.bin"),
          "Konnte Datei " + P("plugins/new.bin") + " nicht entfernen",
          kDenied,
          "Wiederherstellung von " + P("Vellumark"),
          "Entferne Verzeichnis " + P("doc"),
      } +
      CleanupLines({0, 1}) +
      std::vector<std::string>{
          "Die Wiederherstellung wird beim nächsten Start des Updates fortgesetzt.", kFailed};
  EXPECT_EQ(std::vector<std::string>(rollback, host.log.end()), expected);
  EXPECT_TRUE(host.Failed());
  EXPECT_EQ(ReadFileBytes(P("Vellumark")),
            "\x7f"
            "ELF altes Programm");

  {
    // Recovery happens while the session is constructed and has to take away both plugins/new.bin
    // and its folder for the snapshot below to match.
    InstallSession next(tree.Prog());
    EXPECT_EQ(next.recovery().kind, RecoveryReport::Kind::RolledBack);
  }
  EXPECT_EQ(Snapshot(tree.Prog()), before);
}

// An error the run does not expect, raised at a chosen operation: the run still ends
// with a rollback and its failure line, and lets nothing through.
struct UnexpectedError {
  const char* name;
  // Returns the exact event text at which to throw; a function, because the paths in it are known
  // only once the fixture exists.
  std::function<std::string(RunFixture&)> event;
};
void PrintTo(const UnexpectedError& c, std::ostream* os) { *os << c.name; }

class UnexpectedErrorTest : public ThreeReplacedTest,
                            public ::testing::WithParamInterface<UnexpectedError> {};

TEST_P(UnexpectedErrorTest, RollsBackAndEndsLikeAnyFailure) {
  const std::string event = GetParam().event(*this);
  // The flag lives inside the handler, hence mutable. The error is thrown at the first matching
  // event only; the rollback may raise the same event again and must be able to finish.
  fake.onEvent = [event, thrown = false](const std::string& e) mutable {
    if (e != event || thrown) return;
    thrown = true;
    throw std::runtime_error("Zugriff verweigert");
  };

  EXPECT_NO_THROW(Run());

  // The exception's own text is part of the failure line, so the rollback follows directly,
  // without the separate reason line that an expected failure has. An event text that never
  // matched would also be caught here, since nothing would have been thrown.
  const auto at = std::find(host.log.begin(), host.log.end(),
                            "Update fehlgeschlagen. Fehler: Zugriff verweigert");
  ASSERT_NE(at, host.log.end());
  EXPECT_EQ(*(at + 1), "Starte Rollback ...");
  ExpectRolledBackState();
  EXPECT_EQ(Snapshot(tree.Prog()), before);
  EXPECT_TRUE(TempLeft().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Events, UnexpectedErrorTest,
    ::testing::Values(
        UnexpectedError{"BeforeAnythingMoved",
                        [](RunFixture& r) { return "mode " + StagedNew(r.J(), 2); }},
        UnexpectedError{"WhileMovingAside",
                        [](RunFixture& r) {
                          // An event holds the operation, the source and the destination. This one
                          // is the second old file getting its second name, when the first already
                          // has one.
                          return "link " + r.P("doc/help.txt") + " " + MovedOld(r.J(), 2);
                        }},
        UnexpectedError{"WhileMovingIn",
                        [](RunFixture& r) {
                          // At this moment the first new file is already in place, so the rollback
                          // has an installed file to replace again as well as old names to clear.
                          return "rename " + StagedNew(r.J(), 2) + " " + r.P("doc/help.txt");
                        }},
        UnexpectedError{"BeforeTheCommit", [](RunFixture&) { return std::string("syncfs"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ThreeReplacedTest, AStagingFileThatCannotBeCreatedEndsCleanly) {
  // The second download's file cannot be opened. This surfaces as an error with its reason in the
  // same line, and as nothing was fetched, the log begins with the failure and not with Head().
  fake.FailOn(FakeOp::OpenForDownload, StagedNew(J(), 2));

  Run();

  // Every file is opened before the first request goes out: nothing was downloaded.
  EXPECT_EQ(host.log, (std::vector<std::string>{
                          "Update fehlgeschlagen. Fehler: Datei " + StagedNew(J(), 2) +
                              " kann nicht erstellt werden. Zugriff verweigert",
                          "Starte Rollback ...",
                          "Lösche temporäre Dateien",
                          kFailed,
                      }));
  ExpectRolledBackState();
  EXPECT_EQ(Snapshot(tree.Prog()), before);
}

}  // namespace
}  // namespace vel::test

namespace vel::test {
namespace {

// The disk filling up once the old files have their second names: nothing needs room
// any more but a name, and where even that fails the old files come back by rename.
TEST_F(ThreeReplacedTest, TheDiskFillingUpWhileTheNewFilesMoveInLeavesTheOldRelease) {
  Fault full;
  full.op = FakeOp::Rename;
  full.nthCall = 3;  // the journal, the journal again, the first one in
  // The fault has no path, so every rename of the run is counted. It strikes once, which lets the
  // renames of the rollback go through.
  full.times = 1;
  full.error = ENOSPC;
  fake.Fail(full);

  Run();

  const auto at = std::find(host.log.begin(), host.log.end(),
                            "Update fehlgeschlagen. Konnte Datei " + P("Vellumark") +
                                " nicht installieren");
  ASSERT_NE(at, host.log.end());
  EXPECT_EQ(*(at + 1), "Grund: Auf dem Datenträger ist kein Speicherplatz mehr frei");
  ExpectRolledBackState();
  EXPECT_EQ(Snapshot(tree.Prog()), before);
}

// The reason line carries the system's own error, in German.
TEST_F(ThreeReplacedTest, AnOldFileThatCannotMoveSaysWhyInASecondLine) {
  // What stands where the second old file's second name would go is a folder with
  // content, made there once the run is under way: the system refuses the link.
  fake.onEvent = [this, made = false](const std::string& e) mutable {
    // The fake reports an event before carrying it out, so the folder made here is in the way when
    // the link is tried. The flag keeps it from being made again.
    if (made || e != "link " + P("doc/help.txt") + " " + MovedOld(J(), 2)) return;
    made = true;
    WriteFile(MovedOld(J(), 2) + "/im-weg", "x");
  };

  Run();

  const auto at = std::find(host.log.begin(), host.log.end(),
                            "Update fehlgeschlagen. Konnte Datei " + P("doc/help.txt") +
                                " nicht löschen");
  ASSERT_NE(at, host.log.end());
  // This text comes from a real refusal by the file system, not from a fault set on the fake.
  EXPECT_EQ(*(at + 1), "Grund: Die Datei existiert bereits");
  EXPECT_EQ(*(at + 2), "Starte Rollback ...");
  EXPECT_EQ(host.log.back(), kFailed);
  EXPECT_TRUE(host.Failed());
  // The obstacle was put there by the test and lies in the journal folder inside the program
  // directory, so it has to go before the snapshots can be compared.
  fs::remove_all(J());
  EXPECT_EQ(Snapshot(tree.Prog()), before);
}

}  // namespace
}  // namespace vel::test
