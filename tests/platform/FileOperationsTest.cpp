/*
 * Runs the POSIX side of NativePlatform against real files and compares what each call reports
 * with what the file system then shows. Every test gets its own platform object and temporary
 * folder, puts the files it needs there and calls the operation under test. A result converts to
 * true on success; after a failure its kind holds an errno value and its reason a German text, and
 * the tests pin these where callers can see them. FileExists, Umask and ResolvePath hand back
 * plain values instead.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/ErrorText.h"
#include "platform/NativePlatform.h"
#include "tests/platform/TestFiles.h"

namespace vel {
namespace {

using test::TempDir;
using test::WriteFile;

// GoogleTest builds a new object of this class for each test, so os and dir are not shared between
// tests.
class FileOperations : public ::testing::Test {
 protected:
  NativePlatform os;
  TempDir dir;
};

TEST_F(FileOperations, FileExistsOnlyForNonDirectoriesFollowingLinks) {
  WriteFile(dir.File("file"), "x");
  std::filesystem::create_directory(dir.File("sub"));
  std::filesystem::create_symlink(dir.File("file"), dir.File("link-to-file"));
  std::filesystem::create_symlink(dir.File("sub"), dir.File("link-to-dir"));
  // The target "gone" is never made: the link has a directory entry, but following it ends at
  // nothing, so it has to count as missing.
  std::filesystem::create_symlink(dir.File("gone"), dir.File("dangling"));

  EXPECT_TRUE(os.FileExists(dir.File("file")));
  EXPECT_TRUE(os.FileExists(dir.File("link-to-file")));
  EXPECT_FALSE(os.FileExists(dir.File("sub")));
  EXPECT_FALSE(os.FileExists(dir.File("link-to-dir")));
  EXPECT_FALSE(os.FileExists(dir.File("dangling")));
  EXPECT_FALSE(os.FileExists(dir.File("missing")));
  EXPECT_FALSE(os.FileExists(""));
}

TEST_F(FileOperations, DeleteRemovesFilesButNotDirectories) {
  WriteFile(dir.File("file"), "x");
  std::filesystem::create_directory(dir.File("sub"));
  EXPECT_TRUE(os.DeleteFile(dir.File("file")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("file")));
  EXPECT_FALSE(os.DeleteFile(dir.File("sub")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("sub")));
  EXPECT_EQ(os.DeleteFile(dir.File("missing")).kind, ENOENT);
}

// Opening a FIFO for reading normally waits until a writer comes, and /dev/zero never reaches an
// end. Both must therefore be turned away by their type, before any attempt to read them to the
// end.
TEST_F(FileOperations, FifosAndDevicesAreRefusedWithoutBlocking) {
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0644), 0);
  EXPECT_EQ(os.FileSize(dir.File("fifo")).value, 0u);
  for (const std::string& path : {dir.File("fifo"), std::string("/dev/zero")}) {
    const FileValue<std::string> read = os.ReadSmallFile(path);
    EXPECT_EQ(read.kind, EINVAL) << path;
    EXPECT_EQ(read.reason, GermanErrorText(EINVAL)) << path;
  }
}

TEST_F(FileOperations, ForceDirectoriesCreatesEveryMissingLevel) {
  const std::string deep = dir.File("a/b/c");
  EXPECT_TRUE(os.ForceDirectories(deep));
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  // A folder that is already there counts as success, and a closing slash does not ask for one
  // more, nameless level.
  EXPECT_TRUE(os.ForceDirectories(deep));
  EXPECT_TRUE(os.ForceDirectories(deep + "/"));
}

TEST_F(FileOperations, ForceDirectoriesFailsForEmptyPathAndBlockedPath) {
  WriteFile(dir.File("file"), "x");
  const FileResult empty = os.ForceDirectories("");
  EXPECT_EQ(empty.kind, EINVAL);
  EXPECT_EQ(empty.reason, "Verzeichnis kann nicht erstellt werden");
  // "file" is a regular file where a folder would be needed. The errno value is only required to
  // be non-zero, while the text must name the full path asked for.
  const FileResult blocked = os.ForceDirectories(dir.File("file/sub"));
  EXPECT_FALSE(blocked);
  EXPECT_NE(blocked.kind, 0);
  EXPECT_EQ(blocked.reason, "Verzeichnis '" + dir.File("file/sub") + "' kann nicht erstellt werden");
}

TEST_F(FileOperations, FileSizeReadsTheSizeAndFailsWhenTheFileCannotBeOpened) {
  WriteFile(dir.File("file"), "12345");
  WriteFile(dir.File("empty"), "");
  EXPECT_EQ(os.FileSize(dir.File("file")).value, 5u);
  // Success is checked apart from the value, since a size of 0 alone does not say that the call
  // worked.
  EXPECT_TRUE(os.FileSize(dir.File("empty")));
  EXPECT_EQ(os.FileSize(dir.File("empty")).value, 0u);
  const FileValue<std::uint64_t> missing = os.FileSize(dir.File("missing"));
  EXPECT_EQ(missing.kind, ENOENT);
  // rfind with position 0 can match only at the very start, so this tests the prefix and leaves
  // the system's own text after it open.
  EXPECT_EQ(missing.reason.rfind("Datei " + dir.File("missing") + " kann nicht geöffnet werden. ", 0), 0u)
      << missing.reason;
}

TEST_F(FileOperations, FileModeAndSetFileModeRoundTrip) {
  WriteFile(dir.File("file"), "x", 0644);
  // 0751 differs from the 0644 the file was made with, so the mode read back can only come from
  // this call.
  EXPECT_TRUE(os.SetFileMode(dir.File("file"), 0751));
  EXPECT_EQ(os.FileMode(dir.File("file")).value, 0751u);
  const FileValue<std::uint32_t> missing = os.FileMode(dir.File("missing"));
  EXPECT_EQ(missing.kind, ENOENT);
  EXPECT_EQ(missing.reason, GermanErrorText(ENOENT));
  const FileResult set = os.SetFileMode(dir.File("missing"), 0644);
  EXPECT_EQ(set.kind, ENOENT);
  EXPECT_EQ(set.reason, GermanErrorText(ENOENT));
}

TEST_F(FileOperations, UmaskIsReadWithoutChangingIt) {
  // POSIX offers umask() only as a swap that returns the old mask. The second reading would show a
  // mask left changed by the first, and the old one is put back before the checks so that later
  // tests keep it.
  const mode_t previous = umask(027);
  const std::uint32_t first = os.Umask();
  const std::uint32_t second = os.Umask();
  umask(previous);
  EXPECT_EQ(first, 027u);
  EXPECT_EQ(second, 027u);
}

TEST_F(FileOperations, SyncFileNeedsAnExistingFile) {
  WriteFile(dir.File("file"), "x");
  EXPECT_TRUE(os.SyncFile(dir.File("file")));
  const FileResult missing = os.SyncFile(dir.File("missing"));
  EXPECT_EQ(missing.kind, ENOENT);
  EXPECT_EQ(missing.reason, GermanErrorText(ENOENT));
}

TEST_F(FileOperations, SyncFileSystemsNeedsEveryPathToExist) {
  WriteFile(dir.File("a"), "a");
  WriteFile(dir.File("sub/b"), "b");
  EXPECT_TRUE(os.SyncFileSystems({dir.File("a"), dir.File("sub/b"), dir.Path()}));
  EXPECT_TRUE(os.SyncFileSystems({}));
  // The first path exists, so success there must not hide the missing one after it.
  const FileResult missing = os.SyncFileSystems({dir.File("a"), dir.File("missing")});
  EXPECT_EQ(missing.kind, ENOENT);
  EXPECT_EQ(missing.reason, GermanErrorText(ENOENT));
}

TEST_F(FileOperations, ResolvePathFollowsLinksAndKeepsAMissingTail) {
  std::filesystem::create_directories(dir.File("real/inner"));
  std::filesystem::create_directory_symlink(dir.File("real"), dir.File("link"));
  // The temporary folder may itself lie behind a link, so the expected path starts from its
  // canonical form.
  const std::string real = std::filesystem::canonical(dir.path()).string() + "/real";
  // Traced: "link" becomes "real", "inner/.." cancels out, and "x/new.txt", which does not exist,
  // is kept as written, giving real/x/new.txt.
  EXPECT_EQ(os.ResolvePath(dir.File("link/inner/../x/new.txt")), real + "/x/new.txt");
  EXPECT_EQ(os.ResolvePath(dir.File("link/./inner")), real + "/inner");
}

}  // namespace
}  // namespace vel
