// The double's fault injection is what other tests rely on to reach their error paths.
#include "platform/fake/FakePlatform.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "platform/ErrorText.h"
#include "platform/fake/FakeUi.h"

#include <filesystem>
#include <stdexcept>

#include "tests/platform/TestFiles.h"

namespace vel {
namespace {

using test::TempDir;
using test::WriteFile;

// A count of 2 uses up the fault on the first two deletes, and the third reaches the real file.
// Refused calls are counted as well, hence 2 + 1 = 3 at the end.
TEST(FakePlatform, FailedDeleteLeavesTheFileForTheGivenNumberOfCalls) {
  TempDir dir;
  WriteFile(dir.File("locked"), "x");
  FakePlatform os;
  os.FailOn(FakeOp::Delete, dir.File("locked"), 2);
  const FileResult refused = os.DeleteFile(dir.File("locked"));
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.kind, EACCES);
  EXPECT_EQ(refused.reason, GermanErrorText(EACCES));
  EXPECT_FALSE(os.DeleteFile(dir.File("locked")));
  EXPECT_TRUE(os.FileExists(dir.File("locked")));
  EXPECT_TRUE(os.DeleteFile(dir.File("locked")));
  EXPECT_FALSE(os.FileExists(dir.File("locked")));
  EXPECT_EQ(os.Calls(FakeOp::Delete), 3);
}

// Only the second call fails; the first and third still return a name. A failed call leaves the
// value empty, so a caller that looks at the value alone also notices.
TEST(FakePlatform, NthCallFailsWhateverThePath) {
  TempDir dir;
  FakePlatform os;
  os.FailNthCall(FakeOp::CreateTempFile, 2);
  EXPECT_NE(os.CreateTempFile(dir.path(), "vel").value, "");
  const FileValue<std::string> failed = os.CreateTempFile(dir.path(), "vel");
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.value, "");
  EXPECT_EQ(failed.reason, GermanErrorText(EACCES));
  EXPECT_NE(os.CreateTempFile(dir.path(), "vel").value, "");
}

TEST(FakePlatform, FaultsGiveTheRealTextsAndOthersPassThrough) {
  TempDir dir;
  WriteFile(dir.File("file"), "abc");
  FakePlatform os;
  os.FailOn(FakeOp::FileSize, dir.File("file"), 1);
  // This fault is bound to the one path: other/sub below ends in the same name and is still
  // created, with its parent.
  os.FailOn(FakeOp::ForceDirectories, dir.File("sub"));
  const FileValue<std::uint64_t> size = os.FileSize(dir.File("file"));
  EXPECT_FALSE(size);
  EXPECT_EQ(size.reason, "Datei " + dir.File("file") + " kann nicht geöffnet werden. " +
                             GermanErrorText(EACCES));
  // The single fault is spent, so the same call now gives the real size, 3 bytes for "abc".
  EXPECT_EQ(os.FileSize(dir.File("file")).value, 3u);
  const FileResult made = os.ForceDirectories(dir.File("sub"));
  EXPECT_EQ(made.kind, EACCES);
  // This text names the folder but not the cause, so only kind tells that it was EACCES.
  EXPECT_EQ(made.reason, "Verzeichnis '" + dir.File("sub") + "' kann nicht erstellt werden");
  EXPECT_FALSE(std::filesystem::exists(dir.File("sub")));
  EXPECT_TRUE(os.ForceDirectories(dir.File("other/sub")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("other/sub")));
}

// Every operation that used to leave its reason in errno gives it in its result.
TEST(FakePlatform, InjectedFaultsCarryTheirErrorInTheResult) {
  TempDir dir;
  WriteFile(dir.File("file"), "abc");
  FakePlatform os;
  Fault fault;
  // An error other than the EACCES of the tests above, so that a result showing ENOSPC proves the
  // value set here came through.
  fault.error = ENOSPC;
  for (FakeOp op : {FakeOp::SetFileMode, FakeOp::SyncFile, FakeOp::SyncFileSystems}) {
    fault.op = op;
    os.Fail(fault);
  }
  // All three calls run while the list is built, before the first result is checked. Each result
  // therefore has to hold its own error, since errno could by then belong to a later call.
  for (const FileResult& r : {os.SetFileMode(dir.File("file"), 0644), os.SyncFile(dir.File("file")),
                              os.SyncFileSystems({dir.Path(), dir.File("file")})}) {
    EXPECT_EQ(r.kind, ENOSPC);
    EXPECT_EQ(r.reason, GermanErrorText(ENOSPC));
  }
}

TEST(FakePlatform, ScriptedAnswersAndRecords) {
  FakePlatform os;
  os.SetRegistryString("Software\\Vellumark", "Branding", "acme");
  os.SetRegistryWrongType("Software\\Vellumark", "Number");
  os.Sleep(1000);
  os.ShellOpen("x");
  // Key and value name are found in another case than they were set in, as in the Windows
  // registry.
  EXPECT_EQ(os.ReadRegistryString("SOFTWARE\\vellumark", "branding"), "acme");
  EXPECT_EQ(os.ReadRegistryString("Software\\Vellumark", "Missing"), std::nullopt);
  // A value of the wrong type throws, whereas a missing one is only nullopt; callers have to
  // handle the two differently.
  EXPECT_THROW(os.ReadRegistryString("Software\\Vellumark", "Number"), std::runtime_error);
  EXPECT_EQ(os.sleeps, std::vector<unsigned>{1000});
  EXPECT_EQ(os.shellOpens, std::vector<std::string>{"x"});
}

TEST(FakeUi, ScriptedAnswersAndRecords) {
  FakeUi user;
  // Declared after user and so destroyed before it: ui() never refers to a double that is already
  // gone.
  ScopedUi installed(user);
  user.answers = {MsgResult::Yes};
  EXPECT_EQ(ui().MessageBox("a", "c", MsgIcon::Question, MsgButtons::YesNo), MsgResult::Yes);
  // The one scripted answer went to the first box. With none left, a YesNo box answers No and an
  // Ok box Ok.
  EXPECT_EQ(ui().MessageBox("b", "c", MsgIcon::Question, MsgButtons::YesNo), MsgResult::No);
  EXPECT_EQ(ui().MessageBox("d", "c", MsgIcon::Error, MsgButtons::Ok), MsgResult::Ok);
  ui().ShowMessage("e", "update");
  ui().SetClipboardText("log");
  // Three boxes and one ShowMessage share this list in call order, so index 2 is the error box and
  // index 3 the plain message.
  ASSERT_EQ(user.messages.size(), 4u);
  EXPECT_FALSE(user.messages[2].plain);
  EXPECT_EQ(user.messages[2].icon, MsgIcon::Error);
  EXPECT_TRUE(user.messages[3].plain);
  EXPECT_EQ(user.messages[3].caption, "update");
  EXPECT_EQ(user.clipboard, std::vector<std::string>{"log"});
  user.clipboardFails = true;
  EXPECT_THROW(ui().SetClipboardText("log"), std::runtime_error);
}

}  // namespace
}  // namespace vel
