// Updates the run refuses to start: bad or repeated targets, and nothing to install.

#include "RunFixture.h"

namespace vel::test {
namespace {

// Hands the run lists it must turn down and checks that the server saw no request and the program
// folder is unchanged. One bad target refuses the whole list, including its good entries, and
// messages number the entries from 1.
class RefusalTest : public RunFixture {};

TEST_F(RefusalTest, BadTargetsRefuseTheWholeUpdateBeforeAnyDownload) {
  Installed("Vellumark", "alt", 0755);
  WriteFile(tree.Root() + "victim", "fremd", 0644);
  const DirSnapshot before = Snapshot(tree.Prog());
  Offer("Vellumark", "neu");
  Offer("../victim", "böse");
  // Differs from entry 1 as text but names the same file once the dots are resolved, so a plain
  // string comparison would miss it.
  Offer("doc/../Vellumark", "doppelt");

  Run();

  // Both problems are logged, so validation goes on after the first bad entry.
  EXPECT_EQ(host.log,
            (std::vector<std::string>{
                "Update abgelehnt: Ungültiger Zielpfad \"" + P("../victim") + "\" (Eintrag 2).",
                "Update abgelehnt: Zielpfad \"" + P("doc/../Vellumark") +
                    "\" ist mehrfach angegeben (Einträge 1 und 3).",
                kFailed}));
  ExpectRolledBackState();
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(Snapshot(tree.Prog()), before);
  EXPECT_EQ(ReadFileBytes(tree.Root() + "victim"), "fremd");
  EXPECT_TRUE(TempLeft().empty());
  for (const rUpdateFiles& f : files) EXPECT_EQ(f.TempFile + f.BackupFile, "");
}

TEST_F(RefusalTest, TargetWithoutDirectoryIsRefusedNotLeftHalfInstalled) {
  Installed("Vellumark", "alt", 0755);
  const DirSnapshot before = Snapshot(tree.Prog());
  Offer("Vellumark", "neu");
  files.push_back({"Vellumark", server.Url("/files/1"), "", ""});  // placeholder expanded to ""

  Run();

  EXPECT_EQ(host.log.front(), "Update abgelehnt: Ungültiger Zielpfad \"Vellumark\" (Eintrag 2).");
  ExpectRolledBackState();
  EXPECT_EQ(Snapshot(tree.Prog()), before);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(RefusalTest, EmptyListSaysSoAndDoesNotClaimSuccess) {
  Run();

  // The whole log is this one line, without a rollback or the usual closing line, yet the host
  // still counts the run as failed.
  EXPECT_EQ(host.log, std::vector<std::string>{"Es sind keine Dateien zum Download verfügbar."});
  EXPECT_TRUE(host.Failed());
  EXPECT_TRUE(fake.sleeps.empty());
  EXPECT_TRUE(TempLeft().empty());
}

}  // namespace
}  // namespace vel::test
