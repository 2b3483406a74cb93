// Failures after the downloads: a failed backup stops before anything is touched; a
// failed deletion, a failed installation or an unexpected error rolls back so the
// program directory is exactly as before and no temporary file is left.

#include <algorithm>
#include <filesystem>

#include "RunFixture.h"

namespace vel::test {
namespace {

namespace fs = std::filesystem;

std::string BaseName(const std::string& path) { return fs::path(path).filename().string(); }

// Three installed files that the update replaces.
class ThreeReplacedTest : public RunFixture {
 protected:
  void SetUp() override {
    Installed("Vellumark",
              "\x7f"
              "ELF altes Programm",
              0755);
    Installed("doc/help.txt", "alte Hilfe", 0640);
    Installed("lib/data.bin", "alte Daten", 0600);
    before = Snapshot(tree.Prog());
    urls = {Offer("Vellumark",
                  "\x7f"
                  "ELF neues Programm"),
            Offer("doc/help.txt", "neue Hilfe"), Offer("lib/data.bin", "neue Daten, mehr davon")};
  }

  std::vector<std::string> Head() const {
    return {"Beginne Download von " + urls[0], "Beginne Download von " + urls[1],
            "Beginne Download von " + urls[2],
            "Alte Programmdateien sichern (für eventuelles Rollback)."};
  }

  DirSnapshot before;
  std::vector<std::string> urls;
};

TEST_F(ThreeReplacedTest, SecondOldFileLockedRestoresTheFirstLeavesTheOthers) {
  fake.FailOn(FakeOp::Delete, P("doc/help.txt"));

  Run();

  EXPECT_EQ(files[1].BackupFile, "") << "the locked file's backup is dropped";
  const std::vector<std::string> expected =
      Head() +
      std::vector<std::string>{
          "Lösche alte Programmdateien.",
          "Update fehlgeschlagen. Konnte Datei " + P("doc/help.txt") + " nicht löschen",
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

TEST_F(ThreeReplacedTest, ARestoreThatFailsKeepsItsBackupAndSaysWhere) {
  fake.FailOn(FakeOp::Delete, P("doc/help.txt"));
  fake.FailNthCall(FakeOp::Copy, 4);  // three backups, then the first restore

  Run();

  const std::string kept = files[0].BackupFile;
  const std::vector<std::string> expected =
      Head() + std::vector<std::string>{
                   "Lösche alte Programmdateien.",
                   "Update fehlgeschlagen. Konnte Datei " + P("doc/help.txt") + " nicht löschen",
                   "Starte Rollback ...",
                   "Wiederherstellung von " + P("Vellumark"),
                   "Wiederherstellung von " + P("Vellumark") +
                       " fehlgeschlagen. Die Sicherung bleibt erhalten: " + kept,
                   "Wiederherstellung von " + P("lib/data.bin"),
                   "Lösche temporäre Dateien",
                   "Lösche " + files[0].TempFile,
                   "Lösche " + files[1].TempFile,
                   "Lösche " + files[2].TempFile,
                   "Lösche " + files[2].BackupFile,
                   kFailed,
               };
  EXPECT_EQ(host.log, expected);
  ExpectRolledBackState();
  EXPECT_EQ(TempLeft(), std::vector<std::string>{BaseName(kept)});
  EXPECT_EQ(ReadFileBytes(kept),
            "\x7f"
            "ELF altes Programm");
}

class BackupFailureTest : public ThreeReplacedTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BackupFailureTest, StopsBeforeDeletingAnythingAndKeepsItsTemporaryFiles) {
  Fault f;
  f.op = FakeOp::Copy;
  f.path = P("doc/help.txt");
  f.shortCopy = GetParam();
  fake.Fail(f);

  Run();

  const std::vector<std::string> expected =
      Head() + std::vector<std::string>{"Update fehlgeschlagen. Konnte Datei " + P("doc/help.txt") +
                                        " nicht für Rollback sichern."};
  EXPECT_EQ(host.log, expected);
  EXPECT_EQ(host.page, "step2");
  EXPECT_FALSE(host.nextEnabled);
  EXPECT_EQ(host.nextCaption, "Weiter >");
  EXPECT_TRUE(host.copyLogVisible);
  EXPECT_EQ(Snapshot(tree.Prog()), before);
  EXPECT_NE(files[0].BackupFile, "");
  EXPECT_EQ(files[1].BackupFile, "");
  EXPECT_EQ(TempLeft().size(), 5u) << "three downloads, a backup and the failed backup stay";
}

INSTANTIATE_TEST_SUITE_P(Copies, BackupFailureTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CutShort" : "NotMade"; });

// Two replaced and two new files, the new ones in folders that do not exist yet.
struct CopyFault {
  const char* name;
  std::function<void(RunFixture&, FakePlatform&)> arrange;
  std::string failLine;              // "<P>" stands for the program directory
  std::vector<std::string> removed;  // installed files the rollback takes away again
  std::vector<std::string> dirsRemoved;
};
void PrintTo(const CopyFault& c, std::ostream* os) { *os << c.name; }

class CopyPhaseFailureTest : public RunFixture, public ::testing::WithParamInterface<CopyFault> {
 protected:
  std::string Expand(std::string s) const {
    if (auto at = s.find("<P>"); at != std::string::npos) s.replace(at, 3, tree.Prog());
    return s;
  }
};

TEST_P(CopyPhaseFailureTest, FullRollbackRemovesWhatWasInstalledAndRestoresTheRest) {
  Installed("Vellumark",
            "\x7f"
            "ELF altes Programm",
            0755);
  Installed("doc/help.txt", "alte Hilfe", 0640);
  const DirSnapshot before = Snapshot(tree.Prog());
  Offer("Vellumark",
        "\x7f"
        "ELF neues Programm");
  Offer("plugins/export.sh", "#!/bin/sh\n");
  Offer("doc/help.txt", "neue Hilfe");
  Offer("lib/extra/data.bin", "neue Daten");
  GetParam().arrange(*this, fake);

  Run();

  std::vector<std::string> rollback{"Starte Rollback ..."};
  for (const std::string& f : GetParam().removed) rollback.push_back("Entferne " + P(f));
  rollback.push_back("Wiederherstellung von " + P("Vellumark"));
  rollback.push_back("Wiederherstellung von " + P("doc/help.txt"));
  for (const std::string& d : GetParam().dirsRemoved)
    rollback.push_back("Entferne Verzeichnis " + P(d));
  rollback = rollback + CleanupLines() + std::vector<std::string>{kFailed};

  ASSERT_GT(host.log.size(), rollback.size());
  const auto start = host.log.end() - static_cast<std::ptrdiff_t>(rollback.size());
  EXPECT_EQ(std::vector<std::string>(start, host.log.end()), rollback);
  EXPECT_EQ(*(start - 1), Expand(GetParam().failLine));
  ExpectRolledBackState();
  EXPECT_EQ(Snapshot(tree.Prog()), before);
  EXPECT_TRUE(TempLeft().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CopyPhaseFailureTest,
    ::testing::Values(
        CopyFault{"FolderNotCreated",
                  [](RunFixture& r, FakePlatform& p) {
                    p.FailOn(FakeOp::ForceDirectories, r.P("lib/extra/"));
                  },
                  "Update fehlgeschlagen. Konnte Verzeichnis <P>lib/extra/ nicht erstellen",
                  {"Vellumark", "plugins/export.sh", "doc/help.txt"},
                  {"plugins"}},
        CopyFault{"CopyRefused",
                  [](RunFixture&, FakePlatform& p) {
                    p.FailNthCall(FakeOp::Copy, 5);  // two backups, then the third install
                  },
                  "Update fehlgeschlagen. Konnte Datei <P>doc/help.txt nicht installieren",
                  {"Vellumark", "plugins/export.sh"},
                  {"plugins"}},
        CopyFault{"CopyCutShort",
                  [](RunFixture&, FakePlatform& p) {
                    Fault f;
                    f.op = FakeOp::Copy;
                    f.nthCall = 5;
                    f.times = 1;
                    f.shortCopy = true;
                    p.Fail(f);
                  },
                  "Update fehlgeschlagen. Konnte Datei <P>doc/help.txt nicht installieren",
                  {"Vellumark", "plugins/export.sh", "doc/help.txt"},
                  {"plugins"}},
        CopyFault{"PermissionsNotSet",
                  [](RunFixture& r, FakePlatform& p) {
                    p.FailOn(FakeOp::SetFileMode, r.P("lib/extra/data.bin"));
                  },
                  "Update fehlgeschlagen. Konnte Datei <P>lib/extra/data.bin nicht installieren",
                  {"Vellumark", "plugins/export.sh", "doc/help.txt", "lib/extra/data.bin"},
                  {"lib/extra", "lib", "plugins"}},
        CopyFault{"NotOnDisk",
                  [](RunFixture& r, FakePlatform& p) {
                    p.FailOn(FakeOp::SyncFileSystems, r.P("lib/extra/data.bin"));
                  },
                  "Update fehlgeschlagen. Die neuen Programmdateien konnten nicht dauerhaft "
                  "gespeichert werden",
                  {"Vellumark", "plugins/export.sh", "doc/help.txt", "lib/extra/data.bin"},
                  {"lib/extra", "lib", "plugins"}}),
    [](const auto& info) { return std::string(info.param.name); });

class RemovalFailureTest : public RunFixture {};

TEST_F(RemovalFailureTest, AnInstalledFileThatCannotBeRemovedKeepsItsBackup) {
  Installed("Vellumark",
            "\x7f"
            "ELF altes Programm",
            0755);
  Installed("doc/help.txt", "alte Hilfe", 0640);
  Offer("Vellumark",
        "\x7f"
        "ELF neues Programm");
  Offer("doc/help.txt", "neue Hilfe");
  fake.FailNthCall(FakeOp::Copy, 4);    // two backups, the first install, then the second
  fake.FailNthCall(FakeOp::Delete, 3);  // two old files, then the first installed one

  Run();

  const std::string kept = files[0].BackupFile;
  const auto rollback = std::find(host.log.begin(), host.log.end(), "Starte Rollback ...");
  ASSERT_NE(rollback, host.log.end());
  const std::vector<std::string> expected{
      "Starte Rollback ...",
      "Entferne " + P("Vellumark"),
      "Konnte Datei " + P("Vellumark") + " nicht entfernen",
      "Wiederherstellung von " + P("Vellumark"),
      "Wiederherstellung von " + P("Vellumark") +
          " fehlgeschlagen. Die Sicherung bleibt erhalten: " + kept,
      "Wiederherstellung von " + P("doc/help.txt"),
      "Lösche temporäre Dateien",
      "Lösche " + files[0].TempFile,
      "Lösche " + files[1].TempFile,
      "Lösche " + files[1].BackupFile,
      kFailed,
  };
  EXPECT_EQ(std::vector<std::string>(rollback, host.log.end()), expected);
  ExpectRolledBackState();
  EXPECT_EQ(ReadFileBytes(kept),
            "\x7f"
            "ELF altes Programm");
  EXPECT_EQ(ReadFileBytes(P("doc/help.txt")), "alte Hilfe");
  EXPECT_EQ(ModeOf(P("doc/help.txt")), 0640u);
}

// An error the run does not expect, raised at a chosen event once old files are gone.
class ErrorAfterDeletionTest : public ThreeReplacedTest,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(ErrorAfterDeletionTest, RollsBackThenLetsTheErrorThrough) {
  const std::string event = std::string(GetParam()) + " " + P("doc/help.txt");
  fake.onEvent = [event, thrown = false](const std::string& e) mutable {
    if (e != event || thrown) return;
    thrown = true;
    throw std::runtime_error("Zugriff verweigert");
  };

  try {
    Run();
    FAIL() << "the error must reach the caller";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Zugriff verweigert");
  }

  const auto at = std::find(host.log.begin(), host.log.end(),
                            "Update fehlgeschlagen. Fehler: Zugriff verweigert");
  ASSERT_NE(at, host.log.end());
  EXPECT_EQ(*(at + 1), "Starte Rollback ...");
  ExpectRolledBackState();
  EXPECT_EQ(Snapshot(tree.Prog()), before);
  EXPECT_TRUE(TempLeft().empty());
}

INSTANTIATE_TEST_SUITE_P(Events, ErrorAfterDeletionTest, ::testing::Values("delete", "mode"),
                         [](const auto& info) { return std::string(info.param); });

// Errors before the first deletion: nothing to undo, so nothing is undone, and what
// was made so far stays for inspection.
struct EarlyError {
  const char* name;
  std::function<void(RunFixture&, FakePlatform&)> arrange;
  std::size_t logLines;
  std::size_t tempLeft;
};
void PrintTo(const EarlyError& c, std::ostream* os) { *os << c.name; }

class ErrorBeforeDeletionTest : public ThreeReplacedTest,
                                public ::testing::WithParamInterface<EarlyError> {};

TEST_P(ErrorBeforeDeletionTest, PropagatesWithoutRollbackOrCleanUp) {
  GetParam().arrange(*this, fake);

  EXPECT_THROW(Run(), std::runtime_error);

  std::vector<std::string> expected = Head();
  expected.resize(GetParam().logLines);
  EXPECT_EQ(host.log, expected);
  EXPECT_EQ(host.page, "step2");
  EXPECT_FALSE(host.nextEnabled);
  EXPECT_EQ(host.nextCaption, "Weiter >");
  EXPECT_EQ(Snapshot(tree.Prog()), before);
  EXPECT_EQ(TempLeft().size(), GetParam().tempLeft);
}

INSTANTIATE_TEST_SUITE_P(Errors, ErrorBeforeDeletionTest,
                         ::testing::Values(EarlyError{"NoTempFileForSecondDownload",
                                                      [](RunFixture&, FakePlatform& p) {
                                                        p.FailNthCall(FakeOp::CreateTempFile, 2);
                                                      },
                                                      1, 1},
                                           EarlyError{"OldFileSizeUnreadable",
                                                      [](RunFixture& r, FakePlatform& p) {
                                                        p.FailOn(FakeOp::FileSize,
                                                                 r.P("Vellumark"));
                                                      },
                                                      4, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vel::test
