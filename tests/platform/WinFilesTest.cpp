// File operations of the Windows platform on real files: German names, renames that
// replace, read-only files, the installation lock, files that other processes hold,
// second names, the staging folder's owner, and links to folders elsewhere that no
// installation operation passes.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>

#include "WinTestFiles.h"
#include "platform/PathRules.h"
#include "platform/Platform.h"
#include "platform/win32/Win32.h"
#include <sddl.h>

#include "platform/win32/WinConfinedPath.h"
#include "platform/win32/WinText.h"

namespace vel {
namespace {

using test::Quote;
using test::TestChild;
using test::WinTempDir;

// The checks go through existence, size, content and listing because each has to turn the UTF-8
// name into the wide form Windows uses, and the listing also has to turn it back.
TEST(WinFilesTest, GermanNamesRoundTripAsUtf8) {
  WinTempDir dir;
  const std::string file = dir.Write("Büro/Ärger ß.txt", "Inhalt");
  EXPECT_TRUE(platform().FileExists(file));
  // "Inhalt" is six ASCII letters, so six bytes on disk; an added byte order mark or a converted
  // line end would show up here.
  EXPECT_EQ(platform().FileSize(file).value, 6u);
  EXPECT_EQ(platform().ReadSmallFile(file).value, "Inhalt");
  // The listing gives bare names without the folder, so the expected entry is the file's name and
  // not its path.
  EXPECT_EQ(platform().ListDirectory(dir.File("Büro")), std::vector<std::string>{"Ärger ß.txt"});
}

TEST(WinFilesTest, RenameReplacesATargetEvenWhenReadOnly) {
  WinTempDir dir;
  const std::string source = dir.Write("new", "new");
  const std::string target = dir.Write("old", "old");
  // A plain MoveFileEx refuses to replace a file with the read-only attribute, so RenameFile has
  // to deal with the attribute for the step below to succeed.
  ASSERT_TRUE(platform().SetFileMode(target, 0444));
  EXPECT_EQ(platform().FileMode(target).value, 0444u);
  ASSERT_TRUE(platform().RenameFile(source, target));
  EXPECT_EQ(test::ReadBytes(target), "new");
  // A rename leaves nothing under the old name; a copy that kept the source would fail here.
  EXPECT_FALSE(platform().FileExists(source));
}

TEST(WinFilesTest, ReadOnlyFilesAreRemovedAndFlushed) {
  WinTempDir dir;
  const std::string file = dir.Write("readonly", "x");
  ASSERT_TRUE(platform().SetFileMode(file, 0444));
  // FlushFileBuffers needs a handle with write access, which a read-only file does not give. The
  // flush has to get past the attribute, which is why the mode is read again afterwards.
  EXPECT_TRUE(platform().SyncFile(file));
  // One list may mix a folder and a file; the folder's path ends in a separator.
  EXPECT_TRUE(platform().SyncFileSystems({dir.Path(), file}));
  EXPECT_EQ(platform().FileMode(file).value, 0444u) << "the flush keeps the attribute";
  // DeleteFileW refuses read-only files, so removal too has to deal with the attribute first.
  EXPECT_TRUE(platform().RemoveFile(file));
  EXPECT_FALSE(test::Exists(file));
}

TEST(WinFilesTest, MissingFilesFailWithENOENT) {
  WinTempDir dir;
  // A failed FileResult converts to false, carries an errno value in kind and a German sentence in
  // reason. The same pattern is checked for FileMode and FileSize, whose values mean nothing after
  // a failure.
  const FileResult removed = platform().RemoveFile(dir.File("missing"));
  EXPECT_FALSE(removed);
  EXPECT_EQ(removed.kind, ENOENT);
  EXPECT_EQ(removed.reason, "Datei oder Verzeichnis nicht gefunden");
  EXPECT_FALSE(platform().FileMode(dir.File("missing")));
  EXPECT_EQ(platform().FileMode(dir.File("missing")).kind, ENOENT);
  EXPECT_EQ(platform().FileSize(dir.File("missing")).kind, ENOENT);
}

TEST(WinFilesTest, ForceDirectoriesMakesEveryLevel) {
  WinTempDir dir;
  // Both separators in one path: "a/b\c" has to give the three levels a, a/b and a/b/c, not a
  // folder with a backslash in its name.
  platform().ForceDirectories(dir.File("a/b\\c"));
  EXPECT_EQ(platform().FileMode(dir.File("a/b/c")).value, 0755u);
  // Hiding is for names with a leading '.', as the lock test expects of ".journal". A missing
  // folder fails here as well, since INVALID_FILE_ATTRIBUTES has every bit set, the hidden bit
  // included.
  EXPECT_FALSE(GetFileAttributesW(WidePath(dir.File("a/b")).c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(platform().ForceDirectories("").kind, EINVAL);
  dir.Write("file", "");
  // A plain file stands where a folder is needed. rfind with position 0 can match only at the
  // start of the text, so the check below fixes how the reason begins and leaves open what
  // follows.
  const FileResult blocked = platform().ForceDirectories(dir.File("file/sub"));
  EXPECT_FALSE(blocked);
  // The reason spells the path as Windows does.
  EXPECT_EQ(blocked.reason.rfind("Verzeichnis '" + UserPath(dir.File("file/sub")) + "' kann nicht erstellt werden", 0),
            0u)
      << blocked.reason;
}

TEST(WinFilesTest, ResolvePathGivesOneSpellingWithSlashes) {
  WinTempDir dir;
  dir.Write("Sub/File.txt", "");
  // The resolved folder carries no trailing slash, although dir.Path() ends in a separator; the
  // expectations below therefore add "/" themselves.
  const std::string base = platform().ResolvePath(dir.Path());
  ASSERT_FALSE(base.empty());
  EXPECT_EQ(base.find('\\'), std::string::npos) << base;
  // "sub\.." cancels out, and "SUB\FILE.TXT" has to come back in the letter case stored on disk,
  // so the result ends in "/Sub/File.txt". Two spellings of one file thus compare equal as
  // strings.
  std::string backslashed = dir.Path() + "sub\\..\\SUB\\FILE.TXT";
  EXPECT_EQ(platform().ResolvePath(backslashed), base + "/Sub/File.txt");
  // Neither "new" nor "new.txt" exists. The path is still resolved: "." is dropped, "new/.."
  // cancels out, and the missing last name is kept as given.
  EXPECT_EQ(platform().ResolvePath(dir.Path() + "Sub/./new/../new.txt"), base + "/Sub/new.txt");
}

TEST(WinFilesTest, LockIsExclusiveAndRemovedOnRelease) {
  WinTempDir dir;
  const std::string lockFile = dir.File(".journal/lock");
  // The folder .journal does not exist yet, so LockFile has to create it before it can create the
  // lock file.
  LockAttempt first = platform().LockFile(lockFile);
  ASSERT_EQ(first.state, LockState::Held) << first.reason;
  EXPECT_TRUE(GetFileAttributesW(WidePath(dir.File(".journal")).c_str()) & FILE_ATTRIBUTE_HIDDEN)
      << "a folder named with a leading '.' is hidden";
  // This second attempt comes from the same process, so the lock has to belong to the LockAttempt
  // that took it and not to the process as a whole.
  EXPECT_EQ(platform().LockFile(lockFile).state, LockState::Busy);
  // The journal's folder may be flushed while the lock is held.
  EXPECT_TRUE(platform().SyncFileSystems({dir.File(".journal")}));
  // Resetting the lock member is the release; it also removes the file, so no stale lock file
  // remains for the next attempt to find.
  first.lock.reset();
  EXPECT_FALSE(test::Exists(lockFile));
  EXPECT_EQ(platform().LockFile(lockFile).state, LockState::Held);
}

TEST(WinFilesTest, AnotherProcessHoldsTheLockUntilItEnds) {
  WinTempDir dir;
  const std::string lockFile = dir.File("lock");
  // First shows that the name can be locked at all, so that the refusal further down can be put
  // down to the other process.
  LockAttempt mine = platform().LockFile(lockFile);
  ASSERT_EQ(mine.state, LockState::Held);
  // The release removes the lock file. It is written again below because the child's "hold" opens
  // an existing file and exits with 2 if there is none.
  mine.lock.reset();
  // A file held open by another process, without sharing, cannot be locked by us.
  dir.Write("lock", "");
  test::Process holder(Quote(TestChild()) + " hold " + Quote(lockFile) + " 1500");
  // The child creates the ".holding" marker after its own open succeeded, so from here on the file
  // is known to be held.
  ASSERT_TRUE(test::WaitFor(lockFile + ".holding"));
  // Accepts any state but Held: the point is that the lock is not granted, not how the refusal is
  // classed.
  EXPECT_NE(platform().LockFile(lockFile).state, LockState::Held);
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(platform().LockFile(lockFile).state, LockState::Held);
}

TEST(WinFilesTest, FileHeldOpenWithoutSharingIsNotRemovedAndSaysWhy) {
  WinTempDir dir;
  const std::string file = dir.Write("held.txt", "x");
  // The child holds the file for 3000 ms. The checks up to holder.Wait() have to run within that
  // time, since afterwards the file is free again.
  test::Process holder(Quote(TestChild()) + " hold " + Quote(file) + " 3000");
  ASSERT_TRUE(test::WaitFor(file + ".holding"));
  EXPECT_FALSE(platform().DeleteFile(file));
  // DeleteFile answers just yes or no, while RemoveFile also gives the errno and the sentence for
  // the user. Moving the file aside is no way out here: without delete sharing a file can be
  // neither deleted nor renamed.
  const FileResult removed = platform().RemoveFile(file);
  EXPECT_FALSE(removed);
  EXPECT_EQ(removed.kind, EBUSY);
  EXPECT_EQ(removed.reason, "Die Datei wird von einem anderen Prozess verwendet");
  EXPECT_TRUE(platform().FileExists(file));
  // Wait gives the child's exit code. 0 means it held the file for the full time and closed it, so
  // the removal below has to succeed.
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_TRUE(platform().RemoveFile(file));
}

TEST(WinFilesTest, RenameOfAHeldSourceLeavesTheTargetInPlace) {
  WinTempDir dir;
  const std::string source = dir.Write("held.new", "new");
  const std::string target = dir.Write("installed", "old");
  test::Process holder(Quote(TestChild()) + " hold " + Quote(source) + " 3000");
  ASSERT_TRUE(test::WaitFor(source + ".holding"));
  // Renaming needs delete access to the source, which the child's open without sharing denies. The
  // failure must come before the target is touched, or the installed file would be lost without a
  // new one in its place.
  const FileResult moved = platform().RenameFile(source, target);
  EXPECT_FALSE(moved);
  EXPECT_EQ(moved.kind, EBUSY);
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(test::ReadBytes(target), "old");
  // The exact listing shows that the failed rename left no helper file or renamed target behind;
  // "held.new.holding" is the child's own marker.
  EXPECT_EQ(platform().ListDirectory(dir.Path()),
            (std::vector<std::string>{"held.new", "held.new.holding", "installed"}));
}

// A running program's file cannot be deleted but can be renamed: a new file takes its
// place, and removing it moves it aside.
TEST(WinFilesTest, RunningProgramGivesWayToRemovalAndReplacement) {
  WinTempDir dir;
  const std::string program = dir.File("Vellumark.exe");
  // The test child is copied so that its running image is a file in the temporary folder, which
  // can be replaced without touching the test's own program.
  ASSERT_TRUE(test::CopyTestFile(TestChild(), program));
  test::Process running(Quote(program) + " wait 4000");
  // The child creates ".running" once its main function runs, so its image is in use from here on.
  ASSERT_TRUE(test::WaitFor(program + ".running"));
  const std::string update = dir.Write("update.new", "new program");
  // Goes through while the old image is still running, because its file can give up the name to
  // the new one.
  ASSERT_TRUE(platform().RenameFile(update, program));
  EXPECT_EQ(test::ReadBytes(program), "new program");

  // A second program under another name, so that the removal is checked apart from the replacement
  // above.
  const std::string library = dir.File("Helper.exe");
  ASSERT_TRUE(test::CopyTestFile(TestChild(), library));
  test::Process second(Quote(library) + " wait 4000");
  ASSERT_TRUE(test::WaitFor(library + ".running"));
  EXPECT_TRUE(platform().RemoveFile(library));
  EXPECT_FALSE(test::Exists(library));
  // The file moved aside stays in the same folder under the full old name plus ".1" and the
  // suffix: "Helper.exe" becomes "Helper.exe.1" followed by kInUseSuffix.
  const std::string aside = library + ".1" + kInUseSuffix;
  EXPECT_TRUE(platform().FileExists(aside)) << "the running image was not moved aside";
  // Both programs have to end first: an image cannot be deleted while its process runs, so the
  // DeleteFile below depends on this order.
  EXPECT_EQ(running.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_TRUE(platform().DeleteFile(aside)) << "still held after its program ended";
}

}  // namespace
}  // namespace vel

namespace vel {
namespace {

using test::WinTempDir;

// The old file takes a second name in the update's folder and keeps its own until the
// new file replaces it in one rename: the program file is never missing.
TEST(WinFilesTest, OldFileKeepsItsNameUntilTheNewOneReplacesIt) {
  WinTempDir dir;
  const std::string target = dir.Write("Programm/Vellumark.exe", "alt");
  const std::string staged = dir.Write("Programm/.vellumark-update/1.new", "neu");
  const std::string old = dir.File("Programm/.vellumark-update/1.old");
  Platform& os = platform();

  // A hard link: both names now lead to one file, and no data is copied.
  ASSERT_TRUE(os.LinkFile(target, old));
  const EntryFacts named = os.Examine(target);
  const EntryFacts second = os.Examine(old);
  EXPECT_EQ(named.kind, EntryFacts::Kind::File);
  // SameFile goes by the file's identity, not by its name or content. The staged file, a separate
  // one, has to compare as different.
  EXPECT_TRUE(SameFile(named, second));
  EXPECT_EQ(second.links, 2u);
  EXPECT_FALSE(SameFile(named, os.Examine(staged)));
  const FileResult again = os.LinkFile(target, old);
  EXPECT_EQ(again.kind, EEXIST);
  EXPECT_FALSE(again.unsupported) << "an existing name is no missing feature";

  // The rename takes only the name Vellumark.exe away from the old file. Its data lives on under
  // 1.old, so the old program could still be put back from there.
  ASSERT_TRUE(os.RenameFile(staged, target));
  EXPECT_EQ(test::ReadBytes(target), "neu");
  EXPECT_EQ(test::ReadBytes(old), "alt");
  EXPECT_FALSE(SameFile(os.Examine(target), os.Examine(old)));
  // The link count falls from 2 to 1 because the old file has lost its first name; a copy in place
  // of a link would have had 1 from the start.
  EXPECT_EQ(os.Examine(old).links, 1u);
  EXPECT_EQ(os.Examine(staged).kind, EntryFacts::Kind::Missing);
}

TEST(WinFilesTest, OnlyAFileGetsASecondName) {
  WinTempDir dir;
  platform().ForceDirectories(dir.File("Ordner"));
  // Windows has no hard links to folders, so a folder is answered with EISDIR. It is not marked
  // unsupported, since the fault lies in the name and not in the file system.
  const FileResult folder = platform().LinkFile(dir.File("Ordner"), dir.File("1.old"));
  EXPECT_EQ(folder.kind, EISDIR);
  EXPECT_FALSE(folder.unsupported);
  const FileResult missing = platform().LinkFile(dir.File("fehlt"), dir.File("2.old"));
  EXPECT_EQ(missing.kind, ENOENT);
  EXPECT_FALSE(missing.unsupported);
  // Neither failed attempt may leave an entry behind; 1.old and 2.old are both absent.
  EXPECT_EQ(platform().ListDirectory(dir.Path()), std::vector<std::string>{"Ordner"});
}

TEST(WinFilesTest, ExamineTellsKindsWithoutFollowing) {
  WinTempDir dir;
  const std::string file = dir.Write("a/datei.txt", "x");
  const EntryFacts facts = platform().Examine(file);
  EXPECT_EQ(facts.kind, EntryFacts::Kind::File);
  EXPECT_EQ(facts.links, 1u);
  EXPECT_EQ(platform().Examine(dir.File("a")).kind, EntryFacts::Kind::Directory);
  EXPECT_EQ(platform().Examine(dir.File("a/fehlt")).kind, EntryFacts::Kind::Missing);
  // A missing folder on the way counts as Missing too, not as Unreachable: nothing can exist under
  // that name.
  EXPECT_EQ(platform().Examine(dir.File("fehlt/auch")).kind, EntryFacts::Kind::Missing);
  // Here the way leads through a plain file. That is Unreachable, with a reason, so that a caller
  // does not take it for a name that is merely free.
  const EntryFacts throughFile = platform().Examine(file + "/weiter");
  EXPECT_EQ(throughFile.kind, EntryFacts::Kind::Unreachable);
  EXPECT_EQ(throughFile.reason, "Ein Teil des Pfades ist kein Verzeichnis");
  // Windows would resolve this path to the existing file; Examine refuses the ".." instead of
  // resolving it.
  EXPECT_EQ(platform().Examine(dir.File("a/../a/datei.txt")).kind, EntryFacts::Kind::Unreachable);
}

TEST(WinFilesTest, DotDotIsRefusedLikeALink) {
  WinTempDir dir;
  const std::string file = dir.Write("a/datei.txt", "x");
  // The path leads to a file that exists, so the failure can come only from the "..". It gets the
  // same errno and text as a link on the way.
  const FileResult removed = platform().RemoveFile(dir.File("a/../a/datei.txt"));
  EXPECT_EQ(removed.kind, ELOOP);
  EXPECT_EQ(removed.reason, platform().ErrorText(ELOOP));
  EXPECT_TRUE(platform().FileExists(file));
}

// While an operation runs, nobody can rename or remove a folder on its way; the last
// name itself is the operation's.
TEST(WinFilesTest, FoldersOnTheWayAreHeldForTheOperation) {
  WinTempDir dir;
  dir.Write("a/b/datei.txt", "x");
  // Calls MoveFileExW directly, so that a refusal comes from the folders held by ConfinedPath and
  // not from a check in the platform's own RenameFile.
  const auto renamed = [&](const std::string& from, const std::string& to) {
    return MoveFileExW(WidePath(dir.File(from)).c_str(), WidePath(dir.File(to)).c_str(), 0) != 0;
  };
  {
    // The folders a and a/b are held for as long as this object lives. The inner block ends its
    // life before the renames further down, which have to succeed.
    const ConfinedPath way(dir.File("a/b/datei.txt"));
    ASSERT_TRUE(way) << way.error();
    EXPECT_FALSE(renamed("a", "a2"));
    EXPECT_FALSE(renamed("a/b", "a/b2"));
    EXPECT_FALSE(RemoveDirectoryW(WidePath(dir.File("a/b")).c_str()));
    // The last name is not held, so the operation itself can still rename or replace the file; the
    // second rename restores the name for the checks that follow.
    EXPECT_TRUE(renamed("a/b/datei.txt", "a/b/andere.txt"));
    EXPECT_TRUE(renamed("a/b/andere.txt", "a/b/datei.txt"));
  }
  // The inner folder goes first: once "a" is called "a2", the path "a/b" no longer exists.
  EXPECT_TRUE(renamed("a/b", "a/b2"));
  EXPECT_TRUE(renamed("a", "a2"));
  EXPECT_EQ(test::ReadBytes(dir.File("a2/b2/datei.txt")), "x");
}

TEST(WinFilesTest, PrivateFolderIsARealFolderOfThisUser) {
  WinTempDir dir;
  const std::string folder = dir.File(".vellumark-update");
  // The folder is made by the process that runs the test, so its owner passes the check that
  // follows.
  ASSERT_TRUE(platform().MakeDirectory(folder));
  const FileResult own = platform().CheckPrivateFolder(folder);
  EXPECT_TRUE(own) << own.reason;
  const std::string file = dir.Write("datei", "");
  // A file is refused with a sentence of its own, while a missing name is reported by errno.
  const FileResult notAFolder = platform().CheckPrivateFolder(file);
  EXPECT_FALSE(notAFolder);
  EXPECT_EQ(notAFolder.reason, "Der Name gehört keinem Ordner");
  EXPECT_EQ(platform().CheckPrivateFolder(dir.File("fehlt")).kind, ENOENT);
}

// One folder owner and whether TrustedFolderOwner accepts it for the fixed user that the test body
// sets up, whose SID ends in 1001.
struct OwnerCase {
  const char* name;
  const char* owner;  // a SID in its string form
  bool trusted;
};
// googletest finds PrintTo by argument lookup and prints the case's name in its messages in place
// of the raw bytes of the struct.
void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.name; }

class FolderOwnerTest : public ::testing::TestWithParam<OwnerCase> {};

// Wine answers every file with the token's user as owner and keeps no other, so the
// decision is checked apart from the file system.
TEST_P(FolderOwnerTest, OnlyThisUserOrTheAdministratorsMayOwnIt) {
  // ConvertStringSidToSidW allocates each SID, and the caller has to release it with LocalFree, as
  // is done at the end. The ASSERTs stop the test before a null SID could reach the comparison.
  PSID user = nullptr;
  PSID owner = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-21-1004336348-1177238915-682003330-1001", &user));
  ASSERT_TRUE(ConvertStringSidToSidW(Wide(GetParam().owner).c_str(), &owner));
  EXPECT_EQ(TrustedFolderOwner(owner, user), GetParam().trusted);
  LocalFree(owner);
  LocalFree(user);
}

// Near misses matter most here. 1002 differs from the user in the last number alone, and
// "same_number_other_domain" shares nothing but 1001, so the whole SID has to match. 544 and 545
// are neighbouring built-in groups, of which just the administrators pass. The local system
// account is refused as well. The names become test names, so they may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Owners, FolderOwnerTest,
    ::testing::Values(
        OwnerCase{"this_user", "S-1-5-21-1004336348-1177238915-682003330-1001", true},
        OwnerCase{"administrators", "S-1-5-32-544", true},
        OwnerCase{"another_user", "S-1-5-21-1004336348-1177238915-682003330-1002", false},
        OwnerCase{"same_number_other_domain", "S-1-5-21-1-2-3-1001", false},
        OwnerCase{"local_system", "S-1-5-18", false},
        OwnerCase{"users", "S-1-5-32-545", false},
        OwnerCase{"everyone", "S-1-1-0", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A program folder whose subfolder lib is a link to a folder elsewhere.
struct LinkedFolder {
  std::string prog;       // with '/'
  std::string elsewhere;  // where lib leads
};

// One operation aimed through or at the link "lib", with its outcome put on a common scale, so
// that operations with different result types can share one test body.
struct ThroughLink {
  const char* name;
  // Runs one installation operation; the errno it failed with, 0 when it went through,
  // -1 when it failed without one (no content, no names).
  std::function<int(const LinkedFolder&)> run;
  // Compared for equality: a failure for some other reason, such as ENOENT, does not count as the
  // link having been refused.
  int expected;
};
void PrintTo(const ThroughLink& c, std::ostream* os) { *os << c.name; }

int Of(const FileResult& r) { return r ? 0 : r.kind; }
// Examine gives facts and no errno. A link as the last name shows as Kind::Link; a link further up
// shows as Unreachable and is told from other obstacles by the text for ELOOP. Anything else
// becomes 0 and so fails a case that expects ELOOP.
int OfFacts(const EntryFacts& f) {
  if (f.kind == EntryFacts::Kind::Link) return ELOOP;
  return f.kind == EntryFacts::Kind::Unreachable && f.reason == platform().ErrorText(ELOOP) ? ELOOP : 0;
}

class ThroughLinkTest : public ::testing::TestWithParam<ThroughLink> {
 protected:
  // Builds the program folder and the folder elsewhere, joins them by the link, and takes the
  // snapshot last, so that it covers everything the operation might change.
  void SetUp() override {
    at.prog = dir.File("Programm/");
    at.elsewhere = dir.File("anderswo");
    dir.Write("anderswo/data.bin", "fremde Daten");
    dir.Write("anderswo/sub/bleibt.txt", "unberührt");
    // "leer" is empty so that RemoveEmptyDirectory would succeed if the link were followed. "sub"
    // holds a file for the opposite reason: a listing of it comes out empty only when it was
    // refused.
    platform().ForceDirectories(at.elsewhere + "/leer");
    dir.Write("Programm/Vellumark.exe", "MZ");
    // Gives the kind of link that was made, or an empty string when none could be made.
    kind = test::MakeFolderLink(at.prog + "lib", at.elsewhere);
    if (kind.empty()) GTEST_SKIP() << "this system makes no link to a folder here";
    before = test::Snapshot(at.elsewhere);
  }
  // Runs after a skipped SetUp too; the empty kind then says there is no link to remove and no
  // snapshot to compare. Otherwise the link goes here, before the destructor of dir clears the
  // temporary folder.
  void TearDown() override {
    if (kind.empty()) return;
    EXPECT_TRUE(test::RemoveFolderLink(at.prog + "lib"));
    EXPECT_EQ(test::Snapshot(at.elsewhere), before) << "removing the link removed what it points to";
  }

  WinTempDir dir;
  LinkedFolder at;
  // Printed with failures, and empty when the test was skipped.
  std::string kind;
  // What test::Snapshot found in the folder elsewhere before the operation; compared after the
  // test body and again after the link is removed.
  std::map<std::string, std::string> before;
};

// The result alone is not enough: an operation could report ELOOP after doing damage. So the
// folder elsewhere, the link itself and the program file, which some cases use as their source,
// are checked as well.
TEST_P(ThroughLinkTest, FailsAndLeavesTheFolderElsewhereAlone) {
  EXPECT_EQ(GetParam().run(at), GetParam().expected) << kind;
  EXPECT_EQ(test::Snapshot(at.elsewhere), before) << kind;
  EXPECT_EQ(platform().Examine(at.prog + "lib").kind, EntryFacts::Kind::Link) << kind;
  EXPECT_EQ(test::ReadBytes(at.prog + "Vellumark.exe"), "MZ");
}

// Most cases expect ELOOP. ReadSmallFile and ListDirectory give no errno here, so their refusal
// shows as -1. MapNewFile onto the link itself expects EEXIST, because the link already takes the
// name that the new file needs; on the way to the name, the link gives ELOOP there too.
INSTANTIATE_TEST_SUITE_P(
    Operations, ThroughLinkTest,
    ::testing::Values(
        // A link on the way to the name.
        ThroughLink{"Examine", [](const LinkedFolder& l) { return OfFacts(platform().Examine(l.prog + "lib/data.bin")); }, ELOOP},
        ThroughLink{"ReadSmallFile", [](const LinkedFolder& l) { return platform().ReadSmallFile(l.prog + "lib/data.bin") ? 0 : -1; }, -1},
        ThroughLink{"WriteNewFile", [](const LinkedFolder& l) { return Of(platform().WriteNewFile(l.prog + "lib/data.bin", "neu")); }, ELOOP},
        ThroughLink{"OpenForDownload",
                    [](const LinkedFolder& l) {
                      // Starts at -1 so that CloseDownload runs just when a file was really
                      // opened. Without the close, a wrongly opened download would stay open and
                      // get in the way of the cleanup.
                      int fd = -1;
                      const FileResult r = platform().OpenForDownload(l.prog + "lib/1.new", fd);
                      if (fd >= 0) platform().CloseDownload(fd, l.prog + "lib/1.new");
                      return Of(r);
                    },
                    ELOOP},
        ThroughLink{"RenameFrom", [](const LinkedFolder& l) { return Of(platform().RenameFile(l.prog + "lib/data.bin", l.prog + "weg.bin")); }, ELOOP},
        ThroughLink{"RenameOnto", [](const LinkedFolder& l) { return Of(platform().RenameFile(l.prog + "Vellumark.exe", l.prog + "lib/data.bin")); }, ELOOP},
        ThroughLink{"LinkFrom", [](const LinkedFolder& l) { return Of(platform().LinkFile(l.prog + "lib/data.bin", l.prog + "1.old")); }, ELOOP},
        ThroughLink{"LinkInto", [](const LinkedFolder& l) { return Of(platform().LinkFile(l.prog + "Vellumark.exe", l.prog + "lib/1.old")); }, ELOOP},
        ThroughLink{"RemoveFile", [](const LinkedFolder& l) { return Of(platform().RemoveFile(l.prog + "lib/data.bin")); }, ELOOP},
        ThroughLink{"MapForReading", [](const LinkedFolder& l) { return Of(platform().MapForReading(l.prog + "lib/data.bin").result); }, ELOOP},
        ThroughLink{"MapNewFile", [](const LinkedFolder& l) { return Of(platform().MapNewFile(l.prog + "lib/neu.bin", 4).result); }, ELOOP},
        ThroughLink{"MakeDirectory", [](const LinkedFolder& l) { return Of(platform().MakeDirectory(l.prog + "lib/neu")); }, ELOOP},
        ThroughLink{"RemoveEmptyDirectory", [](const LinkedFolder& l) { return Of(platform().RemoveEmptyDirectory(l.prog + "lib/leer")); }, ELOOP},
        ThroughLink{"SyncFile", [](const LinkedFolder& l) { return Of(platform().SyncFile(l.prog + "lib/data.bin")); }, ELOOP},
        ThroughLink{"SyncFileSystems", [](const LinkedFolder& l) { return Of(platform().SyncFileSystems({l.prog + "lib/data.bin"})); }, ELOOP},
        ThroughLink{"SyncDirectory", [](const LinkedFolder& l) { return Of(platform().SyncDirectory(l.prog + "lib/sub")); }, ELOOP},
        ThroughLink{"ListDirectory", [](const LinkedFolder& l) { return platform().ListDirectory(l.prog + "lib/sub").empty() ? -1 : 0; }, -1},
        ThroughLink{"SetFileMode", [](const LinkedFolder& l) { return Of(platform().SetFileMode(l.prog + "lib/data.bin", 0444)); }, ELOOP},
        ThroughLink{"LockFile",
                    [](const LinkedFolder& l) {
                      const LockAttempt a = platform().LockFile(l.prog + "lib/lock");
                      // A lock attempt is read by its state and reason here: 0 if the lock was
                      // granted, ELOOP if the reason is the text for it, -1 for any other refusal.
                      return a.state == LockState::Held ? 0 : a.reason == platform().ErrorText(ELOOP) ? ELOOP : -1;
                    },
                    ELOOP},
        ThroughLink{"CheckPrivateFolderBelow",
                    [](const LinkedFolder& l) {
                      const FileResult r = platform().CheckPrivateFolder(l.prog + "lib/sub");
                      // CheckPrivateFolder describes a link in a sentence of its own, so the
                      // sentence is matched and turned into ELOOP. Any other outcome goes through
                      // Of and fails the comparison unless its errno is ELOOP.
                      return r.reason == "Der Weg zum Ordner führt über eine symbolische Verknüpfung" ? ELOOP : Of(r);
                    },
                    ELOOP},
        // The link itself as the last name: never followed, never taken for a folder.
        ThroughLink{"ExamineTheLink", [](const LinkedFolder& l) { return OfFacts(platform().Examine(l.prog + "lib")); }, ELOOP},
        ThroughLink{"RemoveTheLinkAsFolder", [](const LinkedFolder& l) { return Of(platform().RemoveEmptyDirectory(l.prog + "lib")); }, ELOOP},
        ThroughLink{"RemoveTheLinkAsFile", [](const LinkedFolder& l) { return Of(platform().RemoveFile(l.prog + "lib")); }, ELOOP},
        ThroughLink{"RenameTheLink", [](const LinkedFolder& l) { return Of(platform().RenameFile(l.prog + "lib", l.prog + "lib2")); }, ELOOP},
        ThroughLink{"LinkOntoTheLink", [](const LinkedFolder& l) { return Of(platform().LinkFile(l.prog + "Vellumark.exe", l.prog + "lib")); }, ELOOP},
        ThroughLink{"WriteOntoTheLink", [](const LinkedFolder& l) { return Of(platform().WriteNewFile(l.prog + "lib", "neu")); }, ELOOP},
        ThroughLink{"MapTheLink", [](const LinkedFolder& l) { return Of(platform().MapForReading(l.prog + "lib").result); }, ELOOP},
        ThroughLink{"MapNewFileOntoTheLink", [](const LinkedFolder& l) { return Of(platform().MapNewFile(l.prog + "lib", 4).result); }, EEXIST},
        ThroughLink{"SyncTheLink", [](const LinkedFolder& l) { return Of(platform().SyncDirectory(l.prog + "lib")); }, ELOOP},
        ThroughLink{"ListTheLink", [](const LinkedFolder& l) { return platform().ListDirectory(l.prog + "lib").empty() ? -1 : 0; }, -1},
        ThroughLink{"CheckPrivateFolderOfTheLink",
                    [](const LinkedFolder& l) {
                      const FileResult r = platform().CheckPrivateFolder(l.prog + "lib");
                      // The link as the folder itself has a different sentence from a link further
                      // up the path, so the two cases also show that the user is told which one it
                      // was.
                      return r.reason == "Der Ordner ist eine symbolische Verknüpfung" ? ELOOP : Of(r);
                    },
                    ELOOP}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vel
