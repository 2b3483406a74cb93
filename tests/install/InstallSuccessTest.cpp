// Runs that install: the exact log, the final page and buttons, the files and their
// permission bits, everything in place before the backups go.

#include <algorithm>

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

  for (const rUpdateFiles& f : files) {
    EXPECT_EQ(f.TempFile.rfind(tree.Tmp() + "vel", 0), 0u) << f.TempFile;
  }
  EXPECT_EQ(files[0].BackupFile.rfind(tree.Tmp() + "vel", 0), 0u);
  EXPECT_EQ(files[1].BackupFile.rfind(tree.Tmp() + "vel", 0), 0u);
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
                          "Lösche " + files[0].TempFile,
                          "Lösche " + files[0].BackupFile,
                          "Lösche " + files[1].TempFile,
                          "Lösche " + files[1].BackupFile,
                          "Lösche " + files[2].TempFile,
                      }));
  EXPECT_EQ(host.page, "updateFinished");
  EXPECT_TRUE(host.nextEnabled);
  EXPECT_EQ(host.nextCaption, "Beenden");
  EXPECT_FALSE(host.copyLogVisible);
  EXPECT_EQ(fake.sleeps, std::vector<unsigned>{2000});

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

  ASSERT_EQ(host.page, "updateFinished");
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

  ASSERT_EQ(host.page, "updateFinished");
  EXPECT_EQ(seen, (std::vector<std::string>{"neu a " + std::to_string(0640),
                                            "neu b " + std::to_string(0644),
                                            "neu c " + std::to_string(0644)}));
}

TEST_F(InstallSuccessTest, TheNewFilesAreOnDiskBeforeTheFirstBackupIsDeleted) {
  Installed("a.bin", "alt a", 0644);
  Offer("a.bin", "neu a");
  Offer("c/new.bin", "neu c");

  Run();

  ASSERT_EQ(host.page, "updateFinished");
  const auto& trail = fake.trail;
  const auto flush = std::find(trail.begin(), trail.end(), "syncfs");
  const auto firstBackupDelete =
      std::find(trail.begin(), trail.end(), "delete " + files[0].BackupFile);
  ASSERT_NE(flush, trail.end());
  ASSERT_NE(firstBackupDelete, trail.end());
  EXPECT_LT(flush, firstBackupDelete);
  EXPECT_EQ(std::count(trail.begin(), trail.end(), "syncfs"), 1);
}

TEST_F(InstallSuccessTest, TargetsSpelledWithDotsAreInstalledWhereTheyPoint) {
  Installed("doc/help.txt", "alt", 0644);
  Offer("sub/../doc/./help.txt", "neu");

  Run();

  ASSERT_EQ(host.page, "updateFinished");
  EXPECT_EQ(ReadFileBytes(P("doc/help.txt")), "neu");
}

}  // namespace
}  // namespace vel::test
