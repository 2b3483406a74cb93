// What a start says about leftovers of a run that ended before it changed anything:
// once, in the start that removed them. What cannot be removed stays quietly for a later
// start; it is no new news at every start.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "DirSnapshot.h"
#include "TempTree.h"
#include "install/InstallSession.h"
#include "install/Journal.h"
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

}  // namespace
}  // namespace vel::test
