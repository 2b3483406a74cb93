// What a start says about leftovers of a run that ended before it changed anything:
// once, in the start that removed them. What cannot be removed stays quietly for a later
// start; it is no new news at every start.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "DirSnapshot.h"
#include "TempTree.h"
#include "install/InstallSession.h"
#include "install/Journal.h"
#include "install/Partials.h"
#include "platform/fake/FakePlatform.h"

namespace vel::test {
namespace {

TEST(RecoveryLeftoversTest, WhatCannotBeRemovedIsReportedOnceNotAtEveryStart) {
  TempTree tree;
  const std::string J = JournalFolder(tree.Prog());
  ::mkdir(J.c_str(), 0700);
  WriteFile(StagedNew(J, 1), "halber Download", 0600);
  WriteFile(StagedNew(J, 2), "festgehalten", 0600);
  FakePlatform fake;
  ScopedPlatform scoped(fake);
  fake.FailOn(FakeOp::Delete, StagedNew(J, 2));

  {
    InstallSession first(tree.Prog());
    EXPECT_EQ(first.state(), InstallSession::State::Ready);
    EXPECT_EQ(first.recovery().kind, RecoveryReport::Kind::Cleaned);
  }
  for (int start = 2; start <= 3; ++start) {
    InstallSession later(tree.Prog());
    EXPECT_EQ(later.state(), InstallSession::State::Ready) << start;
    EXPECT_EQ(later.recovery().kind, RecoveryReport::Kind::Nothing) << start;
    EXPECT_EQ(later.recovery().reason, "") << start;
  }
  EXPECT_EQ(FilesIn(J), std::vector<std::string>{"2.new"});
}

TEST(RecoveryLeftoversTest, AStartWithNothingToDoLeavesTheProgramFolderAsItWas) {
  TempTree tree;
  WriteFile(tree.Prog() + "Vellumark", "Programm", 0755);
  const DirSnapshot before = Snapshot(tree.Prog());
  {
    InstallSession session(tree.Prog());
    EXPECT_EQ(session.state(), InstallSession::State::Ready);
    EXPECT_EQ(session.recovery().kind, RecoveryReport::Kind::Nothing);
  }
  EXPECT_EQ(Snapshot(tree.Prog()), before);
}

// A partial download with its record waits for the next run; a start keeps it and has
// nothing to say of it. Anything else under a partial's names is removed, never opened
// through, and is no reason to refuse the start either.
TEST(RecoveryLeftoversTest, PartialDownloadsAreKeptAndWhatOnlyLooksLikeOneIsRemoved) {
  namespace fs = std::filesystem;
  TempTree tree;
  const std::string J = JournalFolder(tree.Prog());
  ::mkdir(J.c_str(), 0700);
  const std::string kept(64, 'a'), linked(64, 'b'), lonely(64, 'c');
  WriteFile(PartialFile(J, kept), "die ersten Bytes", 0600);
  WriteFile(PartialRecordFile(J, kept), FormatPartialRecord({"http://x/a", 100, kept, "\"v\""}), 0600);
  const std::string outside = tree.Root() + "geheim";
  WriteFile(outside, "nicht anfassen", 0600);
  fs::create_symlink(outside, PartialFile(J, linked));
  WriteFile(PartialRecordFile(J, linked), FormatPartialRecord({"http://x/b", 100, linked, "\"v\""}), 0600);
  WriteFile(PartialRecordFile(J, lonely), FormatPartialRecord({"http://x/c", 100, lonely, "\"v\""}), 0600);
  FakePlatform fake;
  ScopedPlatform scoped(fake);

  {
    InstallSession session(tree.Prog());
    EXPECT_EQ(session.state(), InstallSession::State::Ready);
    EXPECT_EQ(session.recovery().kind, RecoveryReport::Kind::Nothing) << session.recovery().reason;
  }
  EXPECT_EQ(FilesIn(J), (std::vector<std::string>{"partial-" + kept, "partial-" + kept + ".info"}));
  EXPECT_EQ(ReadFileBytes(outside), "nicht anfassen");

  // With the leftovers of a run beside it, those go and it stays.
  WriteFile(StagedNew(J, 1), "halber Download", 0600);
  {
    InstallSession session(tree.Prog());
    EXPECT_EQ(session.recovery().kind, RecoveryReport::Kind::Cleaned);
  }
  EXPECT_EQ(FilesIn(J), (std::vector<std::string>{"partial-" + kept, "partial-" + kept + ".info"}));
}

// What a run killed before it changed anything leaves, downloaded patches among them:
// each goes at the next start, unopened, and only partials with their record stay.
TEST(RecoveryLeftoversTest, StagedDownloadsAndPatchesOfAKilledRunAreRemoved) {
  const std::string kept(64, 'a');
  const std::vector<std::vector<std::string>> cases = {
      {"1.patch"},
      {"1.new", "2.patch"},
      {"2.patch", "3.patch", "journal.tmp"},
  };
  for (const std::vector<std::string>& leftovers : cases) {
    SCOPED_TRACE(::testing::PrintToString(leftovers));
    TempTree tree;
    const std::string J = JournalFolder(tree.Prog());
    ::mkdir(J.c_str(), 0700);
    for (const std::string& name : leftovers) WriteFile(J + name, "halb angewendet", 0600);
    WriteFile(PartialFile(J, kept), "die ersten Bytes", 0600);
    WriteFile(PartialRecordFile(J, kept), FormatPartialRecord({"http://x/a", 100, kept, "\"v\""}),
              0600);
    FakePlatform fake;
    ScopedPlatform scoped(fake);
    {
      InstallSession session(tree.Prog());
      EXPECT_EQ(session.state(), InstallSession::State::Ready);
      EXPECT_EQ(session.recovery().kind, RecoveryReport::Kind::Cleaned) << session.recovery().reason;
    }
    std::vector<std::string> left = FilesIn(J);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"partial-" + kept, "partial-" + kept + ".info"}));
  }
}

}  // namespace
}  // namespace vel::test
