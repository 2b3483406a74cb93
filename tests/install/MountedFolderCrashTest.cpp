// The installation run as a real process with a tmpfs mounted on a folder of the
// program: cut off by SIGKILL after each of its file-system operations in turn, the next
// start finds the old release or the new one, on both file systems, and nothing of the
// run left on either.

#include <signal.h>

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "DirSnapshot.h"
#include "TempTree.h"
#include "TmpfsMount.h"
#include "install/InstallSession.h"
#include "install/Journal.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/LoopbackServer.h"

namespace vel::test {
namespace {

namespace fs = std::filesystem;

// One file of the new release, with its target relative to the program folder. Its index in
// newFiles also names it on the server, so index 1, data/base.bin, is served as /1.
struct Release {
  std::string target;
  std::string content;
  unsigned mode;
};

class MountedFolderCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Prog() + "data");
    mount = std::make_unique<TmpfsMount>(Prog() + "data");
    // Skipping returns from SetUp at once, so the snapshots are never taken; TearDown still runs
    // and copes with a mount that failed.
    if (!mount->mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << mount->why();
    newFiles = {{"Vellumark", "\x7f" "ELF Vellumark 1.4", 0755},
                {"data/base.bin", std::string(64 * 1024, 'n'), 0600},
                {"data/new/extra.txt", "neu hinzugekommen", 0644}};
    for (std::size_t i = 0; i < newFiles.size(); ++i) {
      WriteFile(tree.Srv() + std::to_string(i), newFiles[i].content);
      server.ServeFile("/" + std::to_string(i), tree.Srv() + std::to_string(i));
    }
    // The new release is written straight to disk once, only to take its snapshot; MakeOld then
    // replaces it, so the runs have to produce the same state themselves.
    for (const Release& f : newFiles) WriteFile(Prog() + f.target, f.content, f.mode);
    WriteFile(Prog() + "data/sub/notes.txt", "Notizen, unverändert");
    newRelease = Snapshot(Prog());
    MakeOld();
    oldRelease = Snapshot(Prog());
  }
  void TearDown() override { mount.reset(); }

  std::string Prog() const { return tree.Prog(); }
  std::string Staging() const { return Prog() + "data/" + kJournalFolderName; }

  // The old release on both file systems; the mount point itself stays.
  void MakeOld() {
    // The folder data is a mount point and cannot be removed while mounted, so it is passed over
    // here and emptied by the second loop.
    for (const auto& entry : fs::directory_iterator(Prog()))
      if (entry.path() != fs::path(Prog() + "data")) fs::remove_all(entry.path());
    for (const auto& entry : fs::directory_iterator(Prog() + "data")) fs::remove_all(entry.path());
    WriteFile(Prog() + "Vellumark", "\x7f" "ELF Vellumark 1.0", 0755);
    WriteFile(Prog() + "data/base.bin", std::string(32 * 1024, 'o'), 0600);
    WriteFile(Prog() + "data/sub/notes.txt", "Notizen, unverändert");
  }

  // With k = 0 the child runs to its end; otherwise it is killed after operation k. A URL and its
  // target follow for each file.
  std::vector<std::string> RunArgs(long k) const {
    std::vector<std::string> args{"run", Prog(), std::to_string(k), "KILL"};
    for (std::size_t i = 0; i < newFiles.size(); ++i) {
      args.push_back(server.Url("/" + std::to_string(i)));
      args.push_back(Prog() + newFiles[i].target);
    }
    return args;
  }

  std::string Which() const {
    const DirSnapshot now = Snapshot(Prog());
    if (now == oldRelease) return "old";
    if (now == newRelease) return "new";
    return "mixed";
  }

  // Recovery happens while the session is constructed. The report is returned by value because the
  // session ends with this function.
  RecoveryReport Restart() {
    FakePlatform fake;
    ScopedPlatform scoped(fake);
    InstallSession session(Prog());
    EXPECT_EQ(session.state(), InstallSession::State::Ready) << session.recovery().reason;
    return session.recovery();
  }

  TempTree tree;
  LoopbackServer server;
  std::unique_ptr<TmpfsMount> mount;
  std::vector<Release> newFiles;
  DirSnapshot oldRelease;
  DirSnapshot newRelease;
};

TEST_F(MountedFolderCrashTest, KilledAfterEveryOperationTheNextStartFindsOldOrNew) {
  // The uncut run proves that the release installs and tells how many operations there are to cut
  // after.
  const ChildEnd whole = RunChild(RunArgs(0));
  ASSERT_TRUE(whole.exited && whole.code == 0) << whole.err;
  ASSERT_EQ(Which(), "new");
  EXPECT_FALSE(fs::exists(Staging()));
  const std::size_t at = whole.out.find("ops ");
  ASSERT_NE(at, std::string::npos);
  // std::stol stops at the first character that is no digit, so "ops 57" followed by a line break
  // gives 57.
  const long total = std::stol(whole.out.substr(at + 4));
  ASSERT_GT(total, 20);

  std::string outcomes;  // one letter per k: o(ld) or n(ew)
  bool stagedOnTheMount = false;
  for (long k = 1; k <= total; ++k) {
    // The previous round may have ended with the new release, so each one starts from the old.
    MakeOld();
    const ChildEnd end = RunChild(RunArgs(k));
    ASSERT_EQ(end.signal, SIGKILL) << "k=" << k << " " << end.err;
    // Looked up before Restart, which clears the staging folder away. The 2 is data/base.bin, the
    // second file, counted from one.
    stagedOnTheMount = stagedOnTheMount || fs::exists(Staging() + "/2.old");
    const RecoveryReport report = Restart();
    const std::string which = Which();
    ASSERT_NE(which, "mixed") << "k=" << k << " of " << total << "; " << report.reason;
    outcomes += which == "old" ? 'o' : 'n';
    EXPECT_FALSE(fs::exists(JournalFolder(Prog()))) << "k=" << k;
    EXPECT_FALSE(fs::exists(Staging())) << "k=" << k;
  }
  EXPECT_TRUE(stagedOnTheMount) << "no kill met the old file aside on its own file system";
  const std::size_t firstNew = outcomes.find('n');
  ASSERT_NE(firstNew, std::string::npos) << outcomes;
  // Once a cut yields the new release, no later cut may yield the old: "ooonn" passes, while
  // "oonon" fails on the 'o' at index 3.
  EXPECT_EQ(outcomes.find('o', firstNew), std::string::npos) << outcomes;
}

}  // namespace
}  // namespace vel::test
