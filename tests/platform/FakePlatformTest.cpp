// The double's fault injection is what other tests rely on to reach their error paths.
#include "platform/fake/FakePlatform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "tests/platform/TestFiles.h"

namespace vel {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFile;

TEST(FakePlatform, FailedDeleteLeavesTheFileForTheGivenNumberOfCalls) {
  TempDir dir;
  WriteFile(dir.File("locked"), "x");
  FakePlatform os;
  os.FailOn(FakeOp::Delete, dir.File("locked"), 2);
  EXPECT_FALSE(os.DeleteFile(dir.File("locked")));
  EXPECT_FALSE(os.DeleteFile(dir.File("locked")));
  EXPECT_TRUE(os.FileExists(dir.File("locked")));
  EXPECT_TRUE(os.DeleteFile(dir.File("locked")));
  EXPECT_FALSE(os.FileExists(dir.File("locked")));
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
  WriteFile(dir.File("source"), "0123456789");
  FakePlatform os;
  Fault fault;
  fault.op = FakeOp::Copy;
  fault.path = dir.File("source");
  fault.shortCopy = true;
  os.Fail(fault);
  EXPECT_FALSE(os.CopyFile(dir.File("source"), dir.File("target"), false));
  EXPECT_EQ(ReadFileBytes(dir.File("target")), "01234");
}

TEST(FakePlatform, ThrowingFaultsAndPassThrough) {
  TempDir dir;
  WriteFile(dir.File("file"), "abc");
  FakePlatform os;
  os.FailOn(FakeOp::FileSize, dir.File("file"), 1);
  os.FailOn(FakeOp::ForceDirectories, dir.File("sub"));
  EXPECT_THROW(os.FileSize(dir.File("file")), std::runtime_error);
  EXPECT_EQ(os.FileSize(dir.File("file")), 3u);
  EXPECT_THROW(os.ForceDirectories(dir.File("sub")), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(dir.File("sub")));
  EXPECT_TRUE(os.CopyFile(dir.File("file"), dir.File("copy"), true));
  EXPECT_EQ(ReadFileBytes(dir.File("copy")), "abc");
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
