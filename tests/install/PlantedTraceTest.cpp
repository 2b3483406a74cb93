// What a local user who can write the program folder plants in the run's folder, for
// the next start of `update` by root: every trace is refused, nothing outside the
// program folder changes (a root-only folder beside it is compared byte for byte), no
// file of the installation changes, and the user is told in German.
//
// Each trace is planted twice: by another user (nobody, through setpriv), whose folder
// the start refuses as not its own; and inside a folder of root's own, so that the
// checks of the journal and of each file are what must refuse it. Needs root.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "DirSnapshot.h"
#include "TempTree.h"
#include "app/HelperMode.h"
#include "install/InstallSession.h"
#include "install/Journal.h"
#include "platform/fake/FakePlatform.h"
#include "platform/fake/FakeUi.h"

namespace vel::test {
namespace {

namespace fs = std::filesystem;

// Where the traces point: a folder only root may read, and a file in it.
struct Victim {
  std::string dir;
  std::string file;
};

struct Trace {
  const char* name;
  // Writes the trace into the run's folder J of program folder P (both end in '/').
  std::function<void(const std::string& P, const std::string& J, const Victim& v)> plant;
};
void PrintTo(const Trace& t, std::ostream* os) { *os << t.name; }

std::string Journal(const std::string& body) {
  return "Vellumark-Update-Journal 1\nphase copy\n" + body + "Ende\n";
}

// How each plant reaches the disk: as the other user, or as root into its own folder.
enum class Planter { OtherUser, RootFolder };

const Trace kTraces[] = {
    {"StagingFolderIsALink",
     [](const std::string&, const std::string& J, const Victim& v) {
       fs::create_directory_symlink(v.dir, J.substr(0, J.size() - 1));
     }},
    {"JournalAddsAnOutsideFile",
     [](const std::string&, const std::string& J, const Victim& v) {
       WriteFile(JournalFile(J), Journal("file 1 0 644 " + v.file + "\n"), 0600);
     }},
    {"JournalReplacesAnOutsideFileWithItsOld",
     [](const std::string&, const std::string& J, const Victim& v) {
       WriteFile(JournalFile(J), Journal("file 1 1 644 " + v.file + "\n"), 0600);
       WriteFile(MovedOld(J, 1), "vom Angreifer", 0600);
     }},
    {"OldFileIsALink",
     [](const std::string& P, const std::string& J, const Victim& v) {
       WriteFile(JournalFile(J), Journal("file 1 1 755 " + P + "Vellumark\n"), 0600);
       fs::create_symlink(v.file, MovedOld(J, 1));
     }},
    {"FolderLineOutside",
     [](const std::string& P, const std::string& J, const Victim& v) {
       WriteFile(JournalFile(J),
                 Journal("folder " + v.dir + "/leer\nfile 1 0 644 " + P + "neu.txt\n"), 0600);
     }},
    {"DotDotTarget",
     [](const std::string& P, const std::string& J, const Victim& v) {
       const std::string up = P + "../" + fs::path(v.dir).filename().string() + "/geheim";
       WriteFile(JournalFile(J), Journal("file 1 0 644 " + up + "\n"), 0600);
     }},
    {"TargetThroughALinkedSubfolder",
     [](const std::string& P, const std::string& J, const Victim& v) {
       fs::create_directory_symlink(v.dir, P + "plugins");
       WriteFile(JournalFile(J), Journal("file 1 1 644 " + P + "plugins/geheim\n"), 0600);
       WriteFile(MovedOld(J, 1), "vom Angreifer", 0600);
     }},
    {"OldFileHardLinkedToAnOutsideFile",
     [](const std::string& P, const std::string& J, const Victim& v) {
       WriteFile(JournalFile(J), Journal("file 1 1 755 " + P + "Vellumark\n"), 0600);
       fs::create_hard_link(v.file, MovedOld(J, 1));
     }},
    {"FolderWritableByOthers",
     [](const std::string& P, const std::string& J, const Victim&) {
       // Nothing in it points outside; but whoever may write it could swap what the run
       // installs or restores.
       WriteFile(JournalFile(J), Journal("file 1 1 755 " + P + "Vellumark\n"), 0600);
       WriteFile(MovedOld(J, 1), "vom Angreifer", 0600);
       ::chmod(J.c_str(), 0777);
     }},
    {"LeftoversWithoutAJournalLinkOutside",
     [](const std::string&, const std::string& J, const Victim& v) {
       fs::create_symlink(v.file, StagedNew(J, 1));
       fs::create_symlink(v.dir, J + "2.old");
     }},
};

class PlantedTraceTest
    : public ::testing::TestWithParam<std::tuple<Trace, Planter>> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant as another user";
    // The other user must reach the program folder: the tree is passable, the program
    // folder writable by everyone, as a careless installation leaves it.
    ::chmod(tree.Root().c_str(), 0755);
    fs::create_directories(P());
    WriteFile(P() + "Vellumark", "\x7f" "ELF Vellumark 1.0", 0755);
    WriteFile(P() + "doc/help.txt", "Hilfe", 0644);
    ::chmod(P().c_str(), 0777);
    victim.dir = tree.Root() + "geheim";
    victim.file = victim.dir + "/shadow";
    WriteFile(victim.file, "root:geheim", 0600);
    WriteFile(victim.dir + "/geheim", "noch geheimer", 0600);
    ::chmod(victim.dir.c_str(), 0700);
    outsideBefore = Snapshot(victim.dir);
    programBefore = Snapshot(P());
  }

  std::string P() const { return tree.Prog(); }
  std::string J() const { return JournalFolder(P()); }

  void Plant() {
    const Trace& trace = std::get<0>(GetParam());
    const bool linksTheFolder = std::string(trace.name) == "StagingFolderIsALink";
    if (std::get<1>(GetParam()) == Planter::RootFolder) {
      if (!linksTheFolder) ::mkdir(J().c_str(), 0700);
      trace.plant(P(), J(), victim);
      return;
    }
    // The same as the other user: the folder is then theirs, and so is what is in it.
    // (A hard link to root's file is the one thing the kernel does not let them make.)
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      try {
        if (!linksTheFolder) fs::create_directory(J());
        trace.plant(P(), J(), victim);
      } catch (const std::exception&) {
        ::_exit(std::string(trace.name) == "OldFileHardLinkedToAnOutsideFile" ? 0 : 4);
      }
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "planting failed";
  }

  // Nothing outside changed, no installed file changed; the user was told.
  void ExpectRefused(const FakeUi& user, const std::string& who) {
    EXPECT_EQ(Snapshot(victim.dir), outsideBefore) << who;
    // The installed files, as they were (what was planted beside them is the planter's).
    const DirSnapshot now = Snapshot(P());
    for (const auto& [name, entry] : programBefore) {
      const auto found = now.find(name);
      ASSERT_NE(found, now.end()) << who << ": " << name << " gone";
      EXPECT_EQ(found->second, entry) << who << ": " << name;
    }
    ASSERT_FALSE(user.messages.empty()) << who << ": the user is told";
    const ShownMessage& box = user.messages.front();
    EXPECT_EQ(box.caption, "Auto Update") << who;
    EXPECT_EQ(box.icon, MsgIcon::Error) << who << ": " << box.text;
    EXPECT_NE(box.text.find("nichts verändert"), std::string::npos) << who << ": " << box.text;
  }

  TempTree tree;
  Victim victim;
  DirSnapshot outsideBefore;
  DirSnapshot programBefore;
};

TEST_P(PlantedTraceTest, TheWizardsStartRefusesAndTouchesNothingOutside) {
  Plant();
  FakePlatform fake;
  ScopedPlatform scoped(fake);
  FakeUi user;
  ScopedUi shown(user);
  const SessionStart start = StartInstallSession(P());
  EXPECT_FALSE(start) << "the wizard must not go on";
  EXPECT_EQ(start.kind, SessionRefusal::Unrecovered);
  EXPECT_EQ(start.session, nullptr);
  ExpectRefused(user, "wizard");
  ASSERT_FALSE(user.messages.empty());
  EXPECT_EQ(start.reason, user.messages.front().text);
}

TEST_P(PlantedTraceTest, TheHelperModeRefusesAndTouchesNothingOutside) {
  Plant();
  FakePlatform fake;
  ScopedPlatform scoped(fake);
  FakeUi user;
  ScopedUi shown(user);
  RecoverBeforeHelper(P() + "Vellumark");
  ExpectRefused(user, "helper");
}

INSTANTIATE_TEST_SUITE_P(Traces, PlantedTraceTest,
                         ::testing::Combine(::testing::ValuesIn(kTraces),
                                            ::testing::Values(Planter::OtherUser,
                                                              Planter::RootFolder)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Planter::OtherUser ? "_AsOtherUser"
                                                                                 : "_InRootsFolder");
                         });

}  // namespace
}  // namespace vel::test
