// Symbolic links a release brings, installed with real files on Linux: a link already
// right is left alone, a changed one replaces the old link (which comes back on a
// rollback), a library listed under its link name by an older publisher replaces the
// link with the file, and nothing is ever reached through a link of the installation.

#include <algorithm>
#include <filesystem>

#include "RunFixture.h"

namespace vel::test {
namespace {

namespace fs = std::filesystem;

class InstallLinksTest : public RunFixture {
 protected:
  void Link(const std::string& target, const std::string& content) {
    rUpdateFiles link;
    link.FileName = P(target);
    link.LinkContent = content;
    files.push_back(link);
  }

  bool Logged(const std::string& line) const {
    return std::find(host.log.begin(), host.log.end(), line) != host.log.end();
  }

  std::string LinkAt(const std::string& target) const {
    return fs::is_symlink(fs::symlink_status(P(target))) ? fs::read_symlink(P(target)).string() : "<no link>";
  }
};

// The case that could never be installed: the installation has libx.so -> libx.so.1
// and the release brings both; the library changes, its link name stays.
TEST_F(InstallLinksTest, ALinkAlreadyRightStaysAndTheLibraryBehindItIsReplaced) {
  Installed("lib/libx.so.1", "alte Bibliothek", 0644);
  fs::create_symlink("libx.so.1", P("lib/libx.so"));
  Offer("lib/libx.so.1", "neue Bibliothek");
  Link("lib/libx.so", "libx.so.1");

  Run();

  ASSERT_TRUE(host.Succeeded()) << ::testing::PrintToString(host.log);
  EXPECT_EQ(ReadFileBytes(P("lib/libx.so.1")), "neue Bibliothek");
  EXPECT_EQ(LinkAt("lib/libx.so"), "libx.so.1");
  EXPECT_TRUE(Logged(P("lib/libx.so") + " ist bereits aktuell.")) << ::testing::PrintToString(host.log);
  EXPECT_FALSE(fs::exists(J() + "2.link"));
}

// Releases published before links were published as links list the link name as a
// file with the library's bytes: two targets, not one reached through the other.
TEST_F(InstallLinksTest, AnOlderReleaseListingTheLinkNameAsAFileReplacesTheLink) {
  Installed("lib/libx.so.1", "alte Bibliothek", 0644);
  fs::create_symlink("libx.so.1", P("lib/libx.so"));
  Offer("lib/libx.so.1", "neue Bibliothek");
  Offer("lib/libx.so", "neue Bibliothek");

  Run();

  ASSERT_TRUE(host.Succeeded()) << ::testing::PrintToString(host.log);
  EXPECT_EQ(ReadFileBytes(P("lib/libx.so.1")), "neue Bibliothek");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(P("lib/libx.so"))));
  EXPECT_EQ(ReadFileBytes(P("lib/libx.so")), "neue Bibliothek");
}

TEST_F(InstallLinksTest, AChangedLinkAndANewOneInANewFolderAreMadeAndLogged) {
  Installed("Vellumark", "\x7f" "ELF altes Programm", 0755);
  Installed("lib/libx.so.1", "alte Bibliothek", 0644);
  fs::create_symlink("libx.so.1", P("lib/libx.so"));
  Offer("lib/libx.so.2", "neue Bibliothek");
  Link("lib/libx.so", "libx.so.2");
  Link("bin/vellumark", "../Vellumark");

  Run();

  ASSERT_TRUE(host.Succeeded()) << ::testing::PrintToString(host.log);
  EXPECT_EQ(LinkAt("lib/libx.so"), "libx.so.2");
  EXPECT_EQ(ReadFileBytes(P("lib/libx.so")), "neue Bibliothek") << "the link leads where it should";
  EXPECT_EQ(LinkAt("bin/vellumark"), "../Vellumark");
  EXPECT_EQ(ReadFileBytes(P("lib/libx.so.1")), "alte Bibliothek") << "not the release's to remove";
  EXPECT_TRUE(Logged("Verknüpfung " + P("lib/libx.so") + " -> libx.so.2 angelegt."))
      << ::testing::PrintToString(host.log);
  EXPECT_TRUE(Logged("Verknüpfung " + P("bin/vellumark") + " -> ../Vellumark angelegt."));
  EXPECT_FALSE(Logged("Installiere " + P("lib/libx.so")));
  for (const std::string& name : {"2.link", "2.oldlink", "3.link"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(J() + name))) << name;
}

// A link of the installation that leads out of the program folder is replaced as the
// entry it is; what it led to is never written, read or removed.
TEST_F(InstallLinksTest, AnInstalledLinkLeadingOutsideIsReplacedNotFollowed) {
  const std::string outside = tree.Root() + "fremd/libx.so";
  WriteFile(outside, "fremde Datei", 0600);
  Installed("lib/libx.so.1", "Bibliothek", 0644);
  fs::create_symlink(outside, P("lib/libx.so"));
  Link("lib/libx.so", "libx.so.1");

  Run();

  ASSERT_TRUE(host.Succeeded()) << ::testing::PrintToString(host.log);
  EXPECT_EQ(LinkAt("lib/libx.so"), "libx.so.1");
  EXPECT_EQ(ReadFileBytes(outside), "fremde Datei");
}

// A later failure puts the old link back under its name, removes the new one and the
// new library, and leaves the folder exactly as it was.
TEST_F(InstallLinksTest, ARollbackBringsTheOldLinkBack) {
  Installed("Vellumark", "\x7f" "ELF altes Programm", 0755);
  Installed("lib/libx.so.1", "alte Bibliothek", 0644);
  fs::create_symlink("libx.so.1", P("lib/libx.so"));
  const DirSnapshot before = Snapshot(tree.Prog());
  Offer("lib/libx.so.2", "neue Bibliothek");
  Link("lib/libx.so", "libx.so.2");
  Link("bin/vellumark", "../Vellumark");
  Offer("Vellumark", "\x7f" "ELF neues Programm");
  fake.FailOn(FakeOp::Rename, P("Vellumark"));

  Run();

  ExpectRolledBackState();
  EXPECT_EQ(Snapshot(tree.Prog()), before);
  EXPECT_TRUE(Logged("Verknüpfung " + P("lib/libx.so") + " -> libx.so.2 angelegt."))
      << "the link had moved in before the failure: " << ::testing::PrintToString(host.log);
  EXPECT_TRUE(Logged("Wiederherstellung von " + P("lib/libx.so")));
}

// Where no link can be made (on Windows the system's answer), the update is refused
// before anything is downloaded or changed.
TEST_F(InstallLinksTest, NoLinkMadeRefusesTheUpdateBeforeAnyDownload) {
  Installed("lib/libx.so.1", "alte Bibliothek", 0644);
  const DirSnapshot before = Snapshot(tree.Prog());
  const std::string url = Offer("lib/libx.so.1", "neue Bibliothek");
  Link("lib/libx.so", "libx.so.1");
  Fault none;
  none.op = FakeOp::SymbolicLink;
  none.error = ENOSYS;
  fake.Fail(none);

  Run();

  ExpectRolledBackState();
  EXPECT_EQ(Snapshot(tree.Prog()), before);
  EXPECT_TRUE(Logged("Update fehlgeschlagen. Konnte Verknüpfung " + P("lib/libx.so") +
                     " -> libx.so.1 nicht anlegen."))
      << ::testing::PrintToString(host.log);
  EXPECT_FALSE(Logged("Beginne Download von " + url));
}

// The paths a link entry is checked by are the files' paths: a link that would be
// reached through a linked folder out of the program, or be the journal's folder, is
// refused before anything happens.
TEST_F(InstallLinksTest, ALinkTargetIsCheckedAsAFileTargetIs) {
  fs::create_directories(tree.Root() + "fremd");
  fs::create_directories(tree.Prog());
  fs::create_directory_symlink(tree.Root() + "fremd", P("plugins"));
  Link("plugins/x", "../Vellumark");

  Run();

  EXPECT_TRUE(host.Failed());
  EXPECT_TRUE(Logged("Update abgelehnt: Ungültiger Zielpfad \"" + P("plugins/x") + "\" (Eintrag 1)."))
      << ::testing::PrintToString(host.log);
  EXPECT_TRUE(fs::is_empty(tree.Root() + "fremd"));
}

}  // namespace
}  // namespace vel::test
