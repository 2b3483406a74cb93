#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>

#include "platform/posix/LinuxPlatform.h"
#include "tests/platform/TestFiles.h"

namespace vel {
namespace {

using test::ModeOf;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFile;

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class FileOperations : public ::testing::Test {
 protected:
  LinuxPlatform os;
  TempDir dir;
};

TEST_F(FileOperations, FileExistsOnlyForNonDirectoriesFollowingLinks) {
  WriteFile(dir.File("file"), "x");
  std::filesystem::create_directory(dir.File("sub"));
  std::filesystem::create_symlink(dir.File("file"), dir.File("link-to-file"));
  std::filesystem::create_symlink(dir.File("sub"), dir.File("link-to-dir"));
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
  EXPECT_FALSE(os.DeleteFile(dir.File("missing")));
}

TEST_F(FileOperations, CopyWithFailIfExistsNeverTouchesAnExistingTarget) {
  WriteFile(dir.File("new"), "new content", 0644);
  WriteFile(dir.File("old"), "old", 0600);
  const ino_t inode = InodeOf(dir.File("old"));

  EXPECT_FALSE(os.CopyFile(dir.File("new"), dir.File("old"), true));
  EXPECT_EQ(ReadFileBytes(dir.File("old")), "old");
  EXPECT_EQ(ModeOf(dir.File("old")), 0600u);
  EXPECT_EQ(InodeOf(dir.File("old")), inode);
}

TEST_F(FileOperations, CopyWithFailIfExistsRefusesASymlinkEvenDangling) {
  WriteFile(dir.File("new"), "new");
  std::filesystem::create_symlink(dir.File("elsewhere"), dir.File("target"));
  EXPECT_FALSE(os.CopyFile(dir.File("new"), dir.File("target"), true));
  EXPECT_FALSE(std::filesystem::exists(dir.File("elsewhere")));
}

TEST_F(FileOperations, OverwriteReplacesContentInPlaceAndKeepsTargetMode) {
  WriteFile(dir.File("new"), "short", 0755);
  WriteFile(dir.File("old"), "a much longer old content", 0640);
  const ino_t inode = InodeOf(dir.File("old"));

  EXPECT_TRUE(os.CopyFile(dir.File("new"), dir.File("old"), false));
  EXPECT_EQ(ReadFileBytes(dir.File("old")), "short");
  EXPECT_EQ(ModeOf(dir.File("old")), 0640u);
  EXPECT_EQ(InodeOf(dir.File("old")), inode);
}

TEST_F(FileOperations, NewTargetGetsTheSourceModeWhateverTheUmask) {
  for (bool failIfExists : {true, false}) {
    SCOPED_TRACE(failIfExists);
    const std::string target = dir.File("copy" + std::to_string(failIfExists));
    WriteFile(dir.File("source"), "#!/bin/sh\n", 0775);
    const mode_t previous = umask(077);
    const bool copied = os.CopyFile(dir.File("source"), target, failIfExists);
    umask(previous);
    EXPECT_TRUE(copied);
    EXPECT_EQ(ReadFileBytes(target), "#!/bin/sh\n");
    EXPECT_EQ(ModeOf(target), 0775u);
  }
}

TEST_F(FileOperations, CopyOfAFileOntoItselfFailsAndKeepsItsContent) {
  WriteFile(dir.File("file"), "precious");
  std::filesystem::create_hard_link(dir.File("file"), dir.File("alias"));
  EXPECT_FALSE(os.CopyFile(dir.File("file"), dir.File("file"), false));
  EXPECT_FALSE(os.CopyFile(dir.File("file"), dir.File("alias"), false));
  EXPECT_EQ(ReadFileBytes(dir.File("file")), "precious");
}

TEST_F(FileOperations, CopyFailuresCreateNothing) {
  WriteFile(dir.File("source"), "x");
  std::filesystem::create_directory(dir.File("sub"));
  EXPECT_FALSE(os.CopyFile(dir.File("missing"), dir.File("t1"), false));
  EXPECT_FALSE(os.CopyFile(dir.File("sub"), dir.File("t2"), false));
  EXPECT_FALSE(os.CopyFile(dir.File("source"), dir.File("no/such/dir/t3"), false));
  EXPECT_FALSE(os.CopyFile(dir.File("source"), dir.File("sub"), false));
  EXPECT_FALSE(std::filesystem::exists(dir.File("t1")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("t2")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("sub")));
}

TEST_F(FileOperations, FifosAndDevicesAreRefusedWithoutBlocking) {
  WriteFile(dir.File("source"), "x");
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0644), 0);
  EXPECT_FALSE(os.CopyFile(dir.File("fifo"), dir.File("t1"), false));
  EXPECT_FALSE(os.CopyFile("/dev/zero", dir.File("t2"), false));
  EXPECT_FALSE(os.CopyFile(dir.File("source"), dir.File("fifo"), false));
  EXPECT_FALSE(std::filesystem::exists(dir.File("t1")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("t2")));
  EXPECT_EQ(os.FileSize(dir.File("fifo")), 0u);
}

TEST_F(FileOperations, CopiesLargeAndEmptyFilesExactly) {
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  WriteFile(dir.File("big"), big);
  WriteFile(dir.File("empty"), "");
  EXPECT_TRUE(os.CopyFile(dir.File("big"), dir.File("big.copy"), true));
  EXPECT_TRUE(os.CopyFile(dir.File("empty"), dir.File("empty.copy"), true));
  EXPECT_EQ(ReadFileBytes(dir.File("big.copy")), big);
  EXPECT_EQ(std::filesystem::file_size(dir.File("empty.copy")), 0u);
}

TEST_F(FileOperations, CopiesAcrossFileSystems) {
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  const std::string source = "/dev/shm/vel-test-copy-" + std::to_string(getpid());
  WriteFile(source, std::string(200000, 'q'));
  const bool copied = os.CopyFile(source, dir.File("copy"), true);
  const std::string content = ReadFileBytes(dir.File("copy"));
  std::filesystem::remove(source);
  EXPECT_TRUE(copied);
  EXPECT_EQ(content, std::string(200000, 'q'));
}

// A write error in the middle of the copy (the file size limit here) must not leave a
// partial new file behind.
TEST_F(FileOperations, FailedCopyRemovesThePartialNewTarget) {
  WriteFile(dir.File("source"), std::string(256 * 1024, 'z'));
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = previous;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool copied = os.CopyFile(dir.File("source"), dir.File("target"), true);
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(copied);
  EXPECT_FALSE(std::filesystem::exists(dir.File("target")));
}

TEST_F(FileOperations, ForceDirectoriesCreatesEveryMissingLevel) {
  const std::string deep = dir.File("a/b/c");
  os.ForceDirectories(deep);
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_NO_THROW(os.ForceDirectories(deep));
  EXPECT_NO_THROW(os.ForceDirectories(deep + "/"));
}

TEST_F(FileOperations, ForceDirectoriesThrowsForEmptyPathAndBlockedPath) {
  WriteFile(dir.File("file"), "x");
  EXPECT_THROW(os.ForceDirectories(""), std::runtime_error);
  try {
    os.ForceDirectories(dir.File("file/sub"));
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(dir.File("file/sub")), std::string::npos) << e.what();
  }
}

TEST_F(FileOperations, FileSizeReadsTheSizeAndThrowsWhenTheFileCannotBeOpened) {
  WriteFile(dir.File("file"), "12345");
  WriteFile(dir.File("empty"), "");
  EXPECT_EQ(os.FileSize(dir.File("file")), 5u);
  EXPECT_EQ(os.FileSize(dir.File("empty")), 0u);
  EXPECT_THROW(os.FileSize(dir.File("missing")), std::runtime_error);
}

TEST_F(FileOperations, FileModeAndSetFileModeRoundTrip) {
  WriteFile(dir.File("file"), "x", 0644);
  EXPECT_TRUE(os.SetFileMode(dir.File("file"), 0751));
  EXPECT_EQ(os.FileMode(dir.File("file")), 0751u);
  EXPECT_EQ(os.FileMode(dir.File("missing")), std::nullopt);
  EXPECT_FALSE(os.SetFileMode(dir.File("missing"), 0644));
}

TEST_F(FileOperations, UmaskIsReadWithoutChangingIt) {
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
  EXPECT_FALSE(os.SyncFile(dir.File("missing")));
}

TEST_F(FileOperations, SyncFileSystemsNeedsEveryPathToExist) {
  WriteFile(dir.File("a"), "a");
  WriteFile(dir.File("sub/b"), "b");
  EXPECT_TRUE(os.SyncFileSystems({dir.File("a"), dir.File("sub/b"), dir.Path()}));
  EXPECT_TRUE(os.SyncFileSystems({}));
  EXPECT_FALSE(os.SyncFileSystems({dir.File("a"), dir.File("missing")}));
}

TEST_F(FileOperations, ResolvePathFollowsLinksAndKeepsAMissingTail) {
  std::filesystem::create_directories(dir.File("real/inner"));
  std::filesystem::create_directory_symlink(dir.File("real"), dir.File("link"));
  const std::string real = std::filesystem::canonical(dir.path()).string() + "/real";
  EXPECT_EQ(os.ResolvePath(dir.File("link/inner/../x/new.txt")), real + "/x/new.txt");
  EXPECT_EQ(os.ResolvePath(dir.File("link/./inner")), real + "/inner");
}

}  // namespace
}  // namespace vel
