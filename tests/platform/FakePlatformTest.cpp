// The double's fault injection is what other tests rely on to reach their error paths.
#include "platform/FakePlatform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "tests/platform/TestFiles.h"

namespace vel {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(FakePlatform, FailedDeleteLeavesTheFileForTheGivenNumberOfCalls) {
  TempDir dir;
  WriteFile(dir / "locked", "x");
  FakePlatform os;
  os.FailOn(FakeOp::Delete, dir / "locked", 2);
  EXPECT_FALSE(os.DeleteFile(dir / "locked"));
  EXPECT_FALSE(os.DeleteFile(dir / "locked"));
  EXPECT_TRUE(os.FileExists(dir / "locked"));
  EXPECT_TRUE(os.DeleteFile(dir / "locked"));
  EXPECT_FALSE(os.FileExists(dir / "locked"));
  EXPECT_EQ(os.Calls(FakeOp::Delete), 3);
}

TEST(FakePlatform, NthCallFailsWhateverThePath) {
  TempDir dir;
  FakePlatform os;
  os.FailNthCall(FakeOp::CreateTempFile, 2);
  EXPECT_NE(os.CreateTempFile(dir.path(), "vel"), "");
  EXPECT_EQ(os.CreateTempFile(dir.path(), "vel"), "");
  EXPECT_NE(os.CreateTempFile(dir.path(), "vel"), "");
}

TEST(FakePlatform, ShortCopyLeavesHalfTheContentAndReportsFailure) {
  TempDir dir;
  WriteFile(dir / "source", "0123456789");
  FakePlatform os;
  Fault fault;
  fault.op = FakeOp::Copy;
  fault.path = dir / "source";
  fault.shortCopy = true;
  os.Fail(fault);
  EXPECT_FALSE(os.CopyFile(dir / "source", dir / "target", false));
  EXPECT_EQ(ReadFile(dir / "target"), "01234");
}

TEST(FakePlatform, ThrowingFaultsAndPassThrough) {
  TempDir dir;
  WriteFile(dir / "file", "abc");
  FakePlatform os;
  os.FailOn(FakeOp::FileSize, dir / "file", 1);
  os.FailOn(FakeOp::ForceDirectories, dir / "sub");
  EXPECT_THROW(os.FileSize(dir / "file"), std::runtime_error);
  EXPECT_EQ(os.FileSize(dir / "file"), 3u);
  EXPECT_THROW(os.ForceDirectories(dir / "sub"), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(dir / "sub"));
  EXPECT_TRUE(os.CopyFile(dir / "file", dir / "copy", true));
  EXPECT_EQ(ReadFile(dir / "copy"), "abc");
}

TEST(FakePlatform, ScriptedAnswersAndRecords) {
  FakePlatform os;
  os.answers = {MsgResult::Yes};
  os.SetRegistryString("Software\\Vellumark", "Branding", "acme");
  os.SetRegistryWrongType("Software\\Vellumark", "Number");
  EXPECT_EQ(os.MessageBox("a", "c", MsgIcon::Question, MsgButtons::YesNo), MsgResult::Yes);
  EXPECT_EQ(os.MessageBox("b", "c", MsgIcon::Question, MsgButtons::YesNo), MsgResult::No);
  os.Sleep(1000);
  os.ShellOpen("x");
  EXPECT_EQ(os.ReadRegistryString("SOFTWARE\\vellumark", "branding"), "acme");
  EXPECT_EQ(os.ReadRegistryString("Software\\Vellumark", "Missing"), std::nullopt);
  EXPECT_THROW(os.ReadRegistryString("Software\\Vellumark", "Number"), std::runtime_error);
  EXPECT_EQ(os.messages.size(), 2u);
  EXPECT_EQ(os.sleeps, std::vector<unsigned>{1000});
  EXPECT_EQ(os.shellOpens, std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace vel
