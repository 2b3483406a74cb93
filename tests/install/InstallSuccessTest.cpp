// Runs that install: the exact log, the final page and buttons, the files and their
// permission bits, everything in place before the backups go.

#include <algorithm>
#include <filesystem>

#include "RunFixture.h"

namespace vel::test {
namespace {

const std::string kOldProgram =
    "\x7f"
    "ELF alte Version";
const std::string kNewProgram =
    "\x7f"
    "ELF neue Version 1.4";

class InstallSuccessTest : public RunFixture {};

TEST_F(InstallSuccessTest, ThreeFilesOneNewInANewFolderLogEveryStepInOrder) {
  Installed("Vellumark", kOldProgram, 0755);
  Installed("doc/help.txt", "alte Hilfe", 0644);
  const std::string url1 = Offer("Vellumark", kNewProgram);
  const std::string url2 = Offer("doc/help.txt", "neue Hilfe, etwas länger");
  const std::string url3 = Offer("plugins/export.sh", "#!/bin/sh\necho export\n");

  Run();

  // Staged and moved aside on the program folder's file system, so that each change is
  // a rename.
  EXPECT_EQ(files[0].TempFile, J() + "1.new");
  EXPECT_EQ(files[2].TempFile, J() + "3.new");
  EXPECT_EQ(files[0].BackupFile, J() + "1.old");
  EXPECT_EQ(files[1].BackupFile, J() + "2.old");
  EXPECT_EQ(files[2].BackupFile, "");  // nothing was there to back up
  EXPECT_EQ(host.log, (std::vector<std::string>{
                          "Beginne Download von " + url1,
                          "Beginne Download von " + url2,
                          "Beginne Download von " + url3,
                          "Alte Programmdateien sichern (für eventuelles Rollback).",
                          "Lösche alte Programmdateien.",
                          "Kopiere neue Programmdateien.",
                          "Installiere " + P("Vellumark"),
                          "Installiere " + P("doc/help.txt"),
                          "Installiere " + P("plugins/export.sh"),
                          "Lösche temporäre Dateien",
                          "Lösche " + files[0].BackupFile,
                          "Lösche " + files[1].BackupFile,
                      }));
  EXPECT_TRUE(host.Succeeded());
  EXPECT_EQ(fake.sleeps, std::vector<unsigned>{2000});
  EXPECT_FALSE(std::filesystem::exists(J()));

  EXPECT_EQ(ReadFileBytes(P("Vellumark")), kNewProgram);
  EXPECT_EQ(ReadFileBytes(P("doc/help.txt")), "neue Hilfe, etwas länger");
  EXPECT_EQ(ReadFileBytes(P("plugins/export.sh")), "#!/bin/sh\necho export\n");
  EXPECT_TRUE(TempLeft().empty());
}

TEST_F(InstallSuccessTest, ReplacedFilesKeepTheirBitsNewFilesGetThemFromTheirContent) {
  Installed("private.dat", "alt", 0600);
  Installed("tool", "alt", 0750);
  Installed("became-script.txt", "alt", 0640);
  Offer("private.dat", "neu");
  Offer("tool", "neuer Inhalt ohne Kennung");
  Offer("became-script.txt", "#!/bin/sh\n");
  Offer("bin/vellumark-cli", kNewProgram);
  Offer("bin/run.sh", "#!/bin/sh\nexec true\n");
  Offer("share/readme.txt", "Lies mich");

  Run();

  ASSERT_TRUE(host.Succeeded());
  // The downloads were private (0600); none of that may reach the installed files.
  EXPECT_EQ(ModeOf(P("private.dat")), 0600u);
  EXPECT_EQ(ModeOf(P("tool")), 0750u);
  EXPECT_EQ(ModeOf(P("became-script.txt")), 0640u);
  EXPECT_EQ(ModeOf(P("bin/vellumark-cli")), 0755u);
  EXPECT_EQ(ModeOf(P("bin/run.sh")), 0755u);
  EXPECT_EQ(ModeOf(P("share/readme.txt")), 0644u);
}

TEST_F(InstallSuccessTest, EveryInstalledFileIsInPlaceBeforeTheFirstBackupIsDeleted) {
  Installed("a.bin", "alt a", 0640);
  Installed("b.bin", "alt b", 0644);
  Offer("a.bin", "neu a");
  Offer("b.bin", "neu b");
  Offer("c/new.bin", "neu c");
  std::vector<std::string> seen;  // content and mode of each target when the first backup goes
  fake.onEvent = [&](const std::string& event) {
    if (!seen.empty() || files[0].BackupFile.empty() || event != "delete " + files[0].BackupFile)
      return;
    for (const rUpdateFiles& f : files)
      seen.push_back(ReadFileBytes(f.FileName) + " " + std::to_string(ModeOf(f.FileName)));
  };

  Run();

  ASSERT_TRUE(host.Succeeded());
  EXPECT_EQ(seen, (std::vector<std::string>{"neu a " + std::to_string(0640),
                                            "neu b " + std::to_string(0644),
                                            "neu c " + std::to_string(0644)}));
}

// The order that makes a crash at any moment recoverable: new content on disk before the
// journal names it, the journal on disk before the first old file moves, every rename on
// disk before the journal goes, and the old files deleted only after that.
TEST_F(InstallSuccessTest, FlushesComeBeforeWhatReliesOnThem) {
  Installed("a.bin", "alt a", 0644);
  Offer("a.bin", "neu a");
  Offer("c/new.bin", "neu c");

  Run();

  ASSERT_TRUE(host.Succeeded());
  const auto& trail = fake.trail;
  auto at = [&](const std::string& event) {
    const auto it = std::find(trail.begin(), trail.end(), event);
    EXPECT_NE(it, trail.end()) << event;
    return it - trail.begin();
  };
  auto last = [&](const std::string& event) {
    const auto it = std::find(trail.rbegin(), trail.rend(), event);
    EXPECT_NE(it, trail.rend()) << event;
    return trail.rend() - it - 1;
  };
  const auto journalIn = at("rename " + J() + "journal.tmp " + J() + "journal");
  const auto firstMove = at("link " + P("a.bin") + " " + files[0].BackupFile);
  const auto lastMove = at("rename " + files[1].TempFile + " " + P("c/new.bin"));
  const auto journalOut = at("delete " + J() + "journal");
  EXPECT_LT(at("syncfs"), journalIn) << "new content before the journal";
  EXPECT_LT(at("sync " + J() + "journal.tmp"), journalIn);
  EXPECT_LT(at("syncdir " + J()), firstMove) << "journal durable before any change";
  EXPECT_LT(firstMove, lastMove);
  EXPECT_LT(lastMove, last("syncfs"));
  EXPECT_LT(last("syncfs"), journalOut) << "every rename durable before the commit";
  EXPECT_LT(journalOut, last("syncdir " + J()));
  EXPECT_LT(last("syncdir " + J()), at("delete " + files[0].BackupFile));
}

TEST_F(InstallSuccessTest, TargetsSpelledWithDotsAreInstalledWhereTheyPoint) {
  Installed("doc/help.txt", "alt", 0644);
  Offer("sub/../doc/./help.txt", "neu");

  Run();

  ASSERT_TRUE(host.Succeeded());
  EXPECT_EQ(ReadFileBytes(P("doc/help.txt")), "neu");
}

// An old file the system would not let go of after the run (on Windows a program that
// still runs) waits moved aside as "<n>.old.<m>.in-use"; the next start removes it
// without a word, and a real leftover beside it is still reported.
TEST_F(InstallSuccessTest, OldFilesMovedAsideInUseGoAtTheNextStartWithoutAWord) {
  Installed("Vellumark", kOldProgram, 0755);
  Offer("Vellumark", kNewProgram);
  Run();
  ASSERT_TRUE(host.Succeeded());
  std::filesystem::create_directories(J());
  WriteFile(J() + "1.old.1" + kInUseSuffix, kOldProgram);
  {
    InstallSession next(tree.Prog());
    EXPECT_EQ(next.recovery().kind, RecoveryReport::Kind::Nothing);
    EXPECT_EQ(next.recovery().reason, "");
  }
  EXPECT_FALSE(std::filesystem::exists(J()));

  std::filesystem::create_directories(J());
  WriteFile(J() + "1.old.1" + kInUseSuffix, kOldProgram);
  WriteFile(J() + "2.old", "alt");
  {
    InstallSession next(tree.Prog());
    EXPECT_EQ(next.recovery().kind, RecoveryReport::Kind::Completed);
  }
  EXPECT_FALSE(std::filesystem::exists(J()));
}

}  // namespace
}  // namespace vel::test
