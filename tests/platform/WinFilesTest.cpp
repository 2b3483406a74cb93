// File operations of the Windows platform on real files: German names, renames that
// replace, read-only files, the installation lock, and files that other processes hold.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "WinTestFiles.h"
#include "platform/Platform.h"
#include "platform/Win32.h"
#include "platform/WinText.h"

namespace vel {
namespace {

using test::Quote;
using test::TestChild;
using test::WinTempDir;

TEST(WinFilesTest, GermanNamesRoundTripAsUtf8) {
  WinTempDir dir;
  const std::string file = dir.Write("Büro/Ärger ß.txt", "Inhalt");
  EXPECT_TRUE(platform().FileExists(file));
  EXPECT_EQ(platform().FileSize(file), 6u);
  EXPECT_EQ(platform().ReadSmallFile(file), "Inhalt");
  EXPECT_EQ(platform().ListDirectory(dir.File("Büro")), std::vector<std::string>{"Ärger ß.txt"});
  EXPECT_TRUE(platform().CopyFile(file, dir.File("Büro/Kopie ö.txt"), true));
  EXPECT_EQ(test::ReadBytes(dir.File("Büro/Kopie ö.txt")), "Inhalt");
}

TEST(WinFilesTest, CopyWithFailIfExistsLeavesTheTargetAlone) {
  WinTempDir dir;
  const std::string source = dir.Write("new", "new");
  const std::string target = dir.Write("old", "old");
  EXPECT_FALSE(platform().CopyFile(source, target, true));
  EXPECT_EQ(test::ReadBytes(target), "old");
  EXPECT_TRUE(platform().CopyFile(source, target, false));
  EXPECT_EQ(test::ReadBytes(target), "new");
}

TEST(WinFilesTest, RenameReplacesATargetEvenWhenReadOnly) {
  WinTempDir dir;
  const std::string source = dir.Write("new", "new");
  const std::string target = dir.Write("old", "old");
  ASSERT_TRUE(platform().SetFileMode(target, 0444));
  EXPECT_EQ(platform().FileMode(target), 0444u);
  ASSERT_TRUE(platform().RenameFile(source, target));
  EXPECT_EQ(test::ReadBytes(target), "new");
  EXPECT_FALSE(platform().FileExists(source));
}

TEST(WinFilesTest, ReadOnlyFilesAreRemovedAndFlushed) {
  WinTempDir dir;
  const std::string file = dir.Write("readonly", "x");
  ASSERT_TRUE(platform().SetFileMode(file, 0444));
  EXPECT_TRUE(platform().SyncFile(file));
  EXPECT_TRUE(platform().SyncFileSystems({dir.Path(), file}));
  EXPECT_EQ(platform().FileMode(file), 0444u) << "the flush keeps the attribute";
  EXPECT_TRUE(platform().RemoveFile(file));
  EXPECT_FALSE(test::Exists(file));
}

TEST(WinFilesTest, MissingFilesFailWithENOENT) {
  WinTempDir dir;
  const FileResult removed = platform().RemoveFile(dir.File("missing"));
  EXPECT_FALSE(removed);
  EXPECT_EQ(removed.error, ENOENT);
  EXPECT_EQ(removed.reason, "Datei oder Verzeichnis nicht gefunden");
  EXPECT_FALSE(platform().FileMode(dir.File("missing")));
  EXPECT_THROW(platform().FileSize(dir.File("missing")), std::runtime_error);
}

TEST(WinFilesTest, ForceDirectoriesMakesEveryLevel) {
  WinTempDir dir;
  platform().ForceDirectories(dir.File("a/b\\c"));
  EXPECT_EQ(platform().FileMode(dir.File("a/b/c")), 0755u);
  EXPECT_FALSE(GetFileAttributesW(WidePath(dir.File("a/b")).c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_THROW(platform().ForceDirectories(""), std::runtime_error);
  dir.Write("file", "");
  EXPECT_THROW(platform().ForceDirectories(dir.File("file/sub")), std::runtime_error);
}

TEST(WinFilesTest, ResolvePathGivesOneSpellingWithSlashes) {
  WinTempDir dir;
  dir.Write("Sub/File.txt", "");
  const std::string base = platform().ResolvePath(dir.Path());
  ASSERT_FALSE(base.empty());
  EXPECT_EQ(base.find('\\'), std::string::npos) << base;
  std::string backslashed = dir.Path() + "sub\\..\\SUB\\FILE.TXT";
  EXPECT_EQ(platform().ResolvePath(backslashed), base + "/Sub/File.txt");
  EXPECT_EQ(platform().ResolvePath(dir.Path() + "Sub/./new/../new.txt"), base + "/Sub/new.txt");
}

TEST(WinFilesTest, LockIsExclusiveAndRemovedOnRelease) {
  WinTempDir dir;
  const std::string lockFile = dir.File(".journal/lock");
  LockAttempt first = platform().LockFile(lockFile);
  ASSERT_EQ(first.state, LockState::Held) << first.reason;
  EXPECT_TRUE(GetFileAttributesW(WidePath(dir.File(".journal")).c_str()) & FILE_ATTRIBUTE_HIDDEN)
      << "a folder named with a leading '.' is hidden";
  EXPECT_EQ(platform().LockFile(lockFile).state, LockState::Busy);
  // The journal's folder may be flushed while the lock is held.
  EXPECT_TRUE(platform().SyncFileSystems({dir.File(".journal")}));
  first.lock.reset();
  EXPECT_FALSE(test::Exists(lockFile));
  EXPECT_EQ(platform().LockFile(lockFile).state, LockState::Held);
}

TEST(WinFilesTest, AnotherProcessHoldsTheLockUntilItEnds) {
  WinTempDir dir;
  const std::string lockFile = dir.File("lock");
  LockAttempt mine = platform().LockFile(lockFile);
  ASSERT_EQ(mine.state, LockState::Held);
  mine.lock.reset();
  // A file held open by another process, without sharing, cannot be locked by us.
  dir.Write("lock", "");
  test::Process holder(Quote(TestChild()) + " hold " + Quote(lockFile) + " 1500");
  ASSERT_TRUE(test::WaitFor(lockFile + ".holding"));
  EXPECT_NE(platform().LockFile(lockFile).state, LockState::Held);
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(platform().LockFile(lockFile).state, LockState::Held);
}

TEST(WinFilesTest, FileHeldOpenWithoutSharingIsNotRemovedAndSaysWhy) {
  WinTempDir dir;
  const std::string file = dir.Write("held.txt", "x");
  test::Process holder(Quote(TestChild()) + " hold " + Quote(file) + " 3000");
  ASSERT_TRUE(test::WaitFor(file + ".holding"));
  EXPECT_FALSE(platform().DeleteFile(file));
  const FileResult removed = platform().RemoveFile(file);
  EXPECT_FALSE(removed);
  EXPECT_EQ(removed.error, EBUSY);
  EXPECT_EQ(removed.reason, "Die Datei wird von einem anderen Prozess verwendet");
  EXPECT_TRUE(platform().FileExists(file));
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_TRUE(platform().RemoveFile(file));
}

TEST(WinFilesTest, RenameOfAHeldSourceLeavesTheTargetInPlace) {
  WinTempDir dir;
  const std::string source = dir.Write("held.new", "new");
  const std::string target = dir.Write("installed", "old");
  test::Process holder(Quote(TestChild()) + " hold " + Quote(source) + " 3000");
  ASSERT_TRUE(test::WaitFor(source + ".holding"));
  const FileResult moved = platform().RenameFile(source, target);
  EXPECT_FALSE(moved);
  EXPECT_EQ(moved.error, EBUSY);
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(test::ReadBytes(target), "old");
  EXPECT_EQ(platform().ListDirectory(dir.Path()),
            (std::vector<std::string>{"held.new", "held.new.holding", "installed"}));
}

// A running program's file cannot be deleted but can be renamed: a new file takes its
// place, and removing it moves it aside.
TEST(WinFilesTest, RunningProgramGivesWayToRemovalAndReplacement) {
  WinTempDir dir;
  const std::string program = dir.File("Vellumark.exe");
  ASSERT_TRUE(platform().CopyFile(TestChild(), program, true));
  test::Process running(Quote(program) + " wait 4000");
  ASSERT_TRUE(test::WaitFor(program + ".running"));
  const std::string update = dir.Write("update.new", "new program");
  ASSERT_TRUE(platform().RenameFile(update, program));
  EXPECT_EQ(test::ReadBytes(program), "new program");

  const std::string library = dir.File("Helper.exe");
  ASSERT_TRUE(platform().CopyFile(TestChild(), library, true));
  test::Process second(Quote(library) + " wait 4000");
  ASSERT_TRUE(test::WaitFor(library + ".running"));
  EXPECT_TRUE(platform().RemoveFile(library));
  EXPECT_FALSE(test::Exists(library));
  const std::string aside = library + ".1" + kInUseSuffix;
  EXPECT_TRUE(platform().FileExists(aside)) << "the running image was not moved aside";
  EXPECT_EQ(running.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_TRUE(platform().DeleteFile(aside)) << "still held after its program ended";
}

}  // namespace
}  // namespace vel
