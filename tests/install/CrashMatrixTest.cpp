// The installation run as a real process, cut off by SIGKILL right after each of its
// file-system operations in turn, then the start of `update` that follows: the program
// folder is the old release or the new one, byte for byte and mode for mode, and
// nothing of the run is left in it or in the temp directory. The same when the
// recovery is itself cut off; and SIGTERM lets the run reach such a state on its own.

#include <signal.h>
#include <sys/stat.h>

#include "ReleaseFixture.h"
#include "engine/crypto/Sha256.h"
#include "engine/delta/ZstdPatch.h"
#include "install/InstallSession.h"
#include "install/Partials.h"
#include "platform/fake/FakePlatform.h"

namespace vel::test {
namespace {

class CrashMatrixTest : public ReleaseFixture {
 protected:
  // The next start of `update` for this installation, as far as it concerns the run.
  RecoveryReport Restart() {
    FakePlatform fake;
    ScopedPlatform scoped(fake);
    InstallSession session(Prog());
    EXPECT_EQ(session.state(), InstallSession::State::Ready);
    return session.recovery();
  }

  long CountOps(const std::string& signal = "KILL") {
    const ChildEnd end = RunChild(RunArgs(0, signal));
    EXPECT_TRUE(end.exited && end.code == 0) << end.err;
    EXPECT_EQ(Which(), "new");
    MakeOld();
    return Ops(end);
  }

  void ExpectNothingLeft(const std::string& where) {
    EXPECT_FALSE(std::filesystem::exists(J())) << where;
    EXPECT_TRUE(FilesIn(tree.Tmp()).empty()) << where;
  }
};

TEST_F(CrashMatrixTest, KilledAfterEveryOperationTheNextStartFindsOldOrNew) {
  const long total = CountOps();
  ASSERT_GT(total, 20);
  std::string outcomes;  // one letter per k: o(ld) or n(ew)
  for (long k = 1; k <= total; ++k) {
    MakeOld();
    const ChildEnd end = RunChild(RunArgs(k));
    ASSERT_EQ(end.signal, SIGKILL) << "k=" << k << " " << end.err;
    // The product can start at every moment: each file of the old release is there
    // under its name, old or new, before anything is recovered.
    for (const ReleaseFile& f : oldFiles)
      EXPECT_TRUE(std::filesystem::is_regular_file(Prog() + f.target))
          << f.target << " missing after operation " << k << " of " << total;
    const RecoveryReport report = Restart();
    const std::string which = Which();
    ASSERT_NE(which, "mixed") << "k=" << k << " of " << total << "; " << report.reason;
    outcomes += which == "old" ? 'o' : 'n';
    if (which == "old")
      EXPECT_NE(report.kind, RecoveryReport::Kind::Completed) << "k=" << k;
    else
      EXPECT_NE(report.kind, RecoveryReport::Kind::RolledBack) << "k=" << k;
    ExpectNothingLeft("k=" + std::to_string(k));
  }
  // One moment turns the old release into the new one, and it never turns back.
  const std::size_t firstNew = outcomes.find('n');
  ASSERT_NE(firstNew, std::string::npos) << outcomes;
  EXPECT_EQ(outcomes.find('o', firstNew), std::string::npos) << outcomes;
  EXPECT_GT(firstNew, outcomes.size() / 2) << outcomes;
}

// Where the file system has no hard links the old files move aside, and for a moment a
// name is empty: a kill then still ends, at the next start, in the old or the new release.
TEST_F(CrashMatrixTest, WithoutHardLinksAKillAfterEveryOperationStillEndsOldOrNew) {
  const long total = CountOps("KILL-NOLINKS");
  bool programFileWasMissing = false;
  for (long k = 1; k <= total; ++k) {
    MakeOld();
    const ChildEnd end = RunChild(RunArgs(k, "KILL-NOLINKS"));
    ASSERT_EQ(end.signal, SIGKILL) << "k=" << k << " " << end.err;
    programFileWasMissing = programFileWasMissing || !std::filesystem::exists(Prog() + "Vellumark");
    const RecoveryReport report = Restart();
    ASSERT_NE(Which(), "mixed") << "k=" << k << " of " << total << "; " << report.reason;
    ExpectNothingLeft("k=" + std::to_string(k));
  }
  EXPECT_TRUE(programFileWasMissing) << "the kills never met the moment the file was aside";
}

// A release with symbolic links over an installation with one: the link changes, a
// new one appears in a new folder. A kill after every operation, the staged links and
// the old link moved aside included, still ends old or new at the next start.
TEST_F(CrashMatrixTest, WithLinksAKillAfterEveryOperationEndsOldOrNew) {
  namespace fs = std::filesystem;
  const auto makeOld = [&] {
    MakeOld();
    fs::create_symlink("data.bin", Prog() + "lib/current");
  };
  for (const ReleaseFile& f : newFiles) WriteFile(Prog() + f.target, f.content, f.mode);
  fs::create_symlink("../doc/help.txt", Prog() + "lib/current");
  fs::create_directories(Prog() + "bin");
  fs::create_symlink("../Vellumark", Prog() + "bin/vellumark");
  newRelease = Snapshot(Prog());
  makeOld();
  oldRelease = Snapshot(Prog());
  const auto args = [&](long k) {
    std::vector<std::string> a = RunArgs(k);
    for (const std::string& s : {std::string("link:../doc/help.txt"), Prog() + "lib/current",
                                 std::string("link:../Vellumark"), Prog() + "bin/vellumark"})
      a.push_back(s);
    return a;
  };
  const ChildEnd whole = RunChild(args(0));
  ASSERT_TRUE(whole.exited && whole.code == 0) << whole.err;
  ASSERT_EQ(Which(), "new");
  const long total = Ops(whole);
  std::string outcomes;
  for (long k = 1; k <= total; ++k) {
    makeOld();
    const ChildEnd end = RunChild(args(k));
    ASSERT_EQ(end.signal, SIGKILL) << "k=" << k << " " << end.err;
    const RecoveryReport report = Restart();
    const std::string which = Which();
    ASSERT_NE(which, "mixed") << "k=" << k << " of " << total << "; " << report.reason;
    outcomes += which == "old" ? 'o' : 'n';
    ExpectNothingLeft("k=" + std::to_string(k));
  }
  const std::size_t firstNew = outcomes.find('n');
  ASSERT_NE(firstNew, std::string::npos) << outcomes;
  EXPECT_EQ(outcomes.find('o', firstNew), std::string::npos) << outcomes;
}

TEST_F(CrashMatrixTest, ARecoveryKilledAfterAnyOperationIsFinishedByTheNextStart) {
  const long total = CountOps();
  // The moments at which the run leaves a journal: its files are being changed.
  std::vector<long> changing;
  for (long k = 1; k <= total; ++k) {
    MakeOld();
    RunChild(RunArgs(k));
    if (std::filesystem::exists(JournalFile(J()))) changing.push_back(k);
  }
  ASSERT_GE(changing.size(), 3u);
  for (const long k : {changing.front(), changing[changing.size() / 2], changing.back()}) {
    for (long j = 1;; ++j) {
      MakeOld();
      RunChild(RunArgs(k));
      const ChildEnd recovery = RunChild({"recover", Prog(), std::to_string(j), "KILL"});
      const bool cutOff = recovery.signal == SIGKILL;
      // The run had changed files: no start may say that it ended before it did.
      EXPECT_NE(Restart().kind, RecoveryReport::Kind::Cleaned) << "run cut at " << k << ", recovery at " << j;
      ASSERT_EQ(Which(), "old") << "run cut at " << k << ", recovery at " << j;
      ExpectNothingLeft("k=" + std::to_string(k) + " j=" + std::to_string(j));
      if (!cutOff) break;
      ASSERT_LT(j, 200) << "the recovery does not end";
    }
  }
}

// The release as signed information lists it, with lib/data.bin as a patch against the
// installed 1.0 and license.txt listed as it is installed: a kill at every step still
// ends old or new, and the file that is already up to date is never touched at all.
TEST_F(CrashMatrixTest, WithAPatchedAndAnUnchangedFileAKillAfterEveryOperationEndsOldOrNew) {
  if (!ZstdAvailable()) GTEST_SKIP() << "no libzstd in this build";
  const std::string patch = MakeZstdPatch(oldFiles[2].content, newFiles[2].content, 3);
  WriteFile(tree.Srv() + "patch", patch);
  server.ServeFile("/patch", tree.Srv() + "patch");
  WriteFile(tree.Srv() + "license", oldFiles[3].content);
  server.ServeFile("/license", tree.Srv() + "license");
  const auto args = [&](long k) {
    std::vector<std::string> a{"run-patched", Prog(), std::to_string(k), "KILL"};
    const auto entry = [&](const std::string& url, const ReleaseFile& f, bool patched) {
      for (const std::string& s :
           {url, Prog() + f.target, std::to_string(f.content.size()), Sha256::Hex(f.content)})
        a.push_back(s);
      for (const std::string& s :
           patched ? std::vector<std::string>{server.Url("/patch"), Sha256::Hex(oldFiles[2].content),
                                              std::to_string(patch.size()), Sha256::Hex(patch)}
                   : std::vector<std::string>{"-", "-", "0", "-"})
        a.push_back(s);
    };
    for (std::size_t i = 0; i < newFiles.size(); ++i)
      entry(server.Url("/f" + std::to_string(i)), newFiles[i], i == 2);
    entry(server.Url("/license"), oldFiles[3], false);
    return a;
  };
  const auto inode = [&] {
    struct stat st {};
    ::lstat((Prog() + "license.txt").c_str(), &st);
    return st.st_ino;
  };
  const auto onlyPartialsLeft = [&](const std::string& where) {
    if (std::filesystem::exists(J())) {
      for (const std::string& name : FilesIn(J()))
        EXPECT_NE(PartialHash(name), "") << name << " " << where;
    }
    EXPECT_TRUE(FilesIn(tree.Tmp()).empty()) << where;
  };

  const ChildEnd clean = RunChild(args(0));
  ASSERT_TRUE(clean.exited && clean.code == 0) << clean.err;
  EXPECT_EQ(Which(), "new");
  for (const RecordedRequest& r : server.Requests())
    EXPECT_TRUE(r.path != "/f2" && r.path != "/license") << r.path << " was fetched";
  EXPECT_NE(clean.err.find(Prog() + "license.txt ist bereits aktuell."), std::string::npos) << clean.err;
  const long total = Ops(clean);
  ASSERT_GT(total, 20);

  std::string outcomes;
  for (long k = 1; k <= total; ++k) {
    MakeOld();
    const ino_t before = inode();
    const ChildEnd end = RunChild(args(k));
    ASSERT_EQ(end.signal, SIGKILL) << "k=" << k << " " << end.err;
    for (const ReleaseFile& f : oldFiles)
      EXPECT_TRUE(std::filesystem::is_regular_file(Prog() + f.target))
          << f.target << " missing after operation " << k << " of " << total;
    const RecoveryReport report = Restart();
    // A download cut off leaves its partial for the next run, and nothing else.
    onlyPartialsLeft("k=" + std::to_string(k));
    std::filesystem::remove_all(J());
    const std::string which = Which();
    ASSERT_NE(which, "mixed") << "k=" << k << " of " << total << "; " << report.reason;
    outcomes += which == "old" ? 'o' : 'n';
    EXPECT_EQ(inode(), before) << "license.txt was touched, k=" << k;
  }
  const std::size_t firstNew = outcomes.find('n');
  ASSERT_NE(firstNew, std::string::npos) << outcomes;
  EXPECT_EQ(outcomes.find('o', firstNew), std::string::npos) << outcomes;
}

TEST_F(CrashMatrixTest, TerminationDuringTheRunEndsInAConsistentStateBeforeTheProcessEnds) {
  const long total = CountOps();
  for (long k = 1; k <= total; k += 3) {
    MakeOld();
    const ChildEnd end = RunChild(RunArgs(k, "TERM"));
    if (!end.exited) {
      // Outside the run (taking the lock, say) the request ends the process at once;
      // nothing had been touched, and the next start only removes the stale lock.
      EXPECT_EQ(end.signal, SIGTERM) << "k=" << k;
      EXPECT_EQ(Restart().kind, RecoveryReport::Kind::Nothing) << "k=" << k;
      EXPECT_EQ(Which(), "old") << "k=" << k;
      ExpectNothingLeft("k=" + std::to_string(k));
      continue;
    }
    // Ended by its own choice after the run, not by the signal in the middle of it.
    EXPECT_EQ(end.code, 3) << "k=" << k;
    const std::string which = Which();  // without any recovery
    ASSERT_NE(which, "mixed") << "k=" << k << "\n" << end.err;
    if (which == "old") {
      EXPECT_NE(end.err.find("NICHT durchgeführt"), std::string::npos) << "k=" << k;
    }
    ExpectNothingLeft("k=" + std::to_string(k));
  }
}

}  // namespace
}  // namespace vel::test
