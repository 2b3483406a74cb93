#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>

#include "platform/LinuxPlatform.h"
#include "tests/platform/TestFiles.h"

namespace vel {
namespace {

using test::ModeOf;
using test::ReadFile;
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
  WriteFile(dir / "file", "x");
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_symlink(dir / "file", dir / "link-to-file");
  std::filesystem::create_symlink(dir / "sub", dir / "link-to-dir");
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");

  EXPECT_TRUE(os.FileExists(dir / "file"));
  EXPECT_TRUE(os.FileExists(dir / "link-to-file"));
  EXPECT_FALSE(os.FileExists(dir / "sub"));
  EXPECT_FALSE(os.FileExists(dir / "link-to-dir"));
  EXPECT_FALSE(os.FileExists(dir / "dangling"));
  EXPECT_FALSE(os.FileExists(dir / "missing"));
  EXPECT_FALSE(os.FileExists(""));
}

TEST_F(FileOperations, DeleteRemovesFilesButNotDirectories) {
  WriteFile(dir / "file", "x");
  std::filesystem::create_directory(dir / "sub");
  EXPECT_TRUE(os.DeleteFile(dir / "file"));
  EXPECT_FALSE(std::filesystem::exists(dir / "file"));
  EXPECT_FALSE(os.DeleteFile(dir / "sub"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "sub"));
  EXPECT_FALSE(os.DeleteFile(dir / "missing"));
}

TEST_F(FileOperations, CopyWithFailIfExistsNeverTouchesAnExistingTarget) {
  WriteFile(dir / "new", "new content", 0644);
  WriteFile(dir / "old", "old", 0600);
  const ino_t inode = InodeOf(dir / "old");

  EXPECT_FALSE(os.CopyFile(dir / "new", dir / "old", true));
  EXPECT_EQ(ReadFile(dir / "old"), "old");
  EXPECT_EQ(ModeOf(dir / "old"), 0600u);
  EXPECT_EQ(InodeOf(dir / "old"), inode);
}

TEST_F(FileOperations, CopyWithFailIfExistsRefusesASymlinkEvenDangling) {
  WriteFile(dir / "new", "new");
  std::filesystem::create_symlink(dir / "elsewhere", dir / "target");
  EXPECT_FALSE(os.CopyFile(dir / "new", dir / "target", true));
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}

TEST_F(FileOperations, OverwriteReplacesContentInPlaceAndKeepsTargetMode) {
  WriteFile(dir / "new", "short", 0755);
  WriteFile(dir / "old", "a much longer old content", 0640);
  const ino_t inode = InodeOf(dir / "old");

  EXPECT_TRUE(os.CopyFile(dir / "new", dir / "old", false));
  EXPECT_EQ(ReadFile(dir / "old"), "short");
  EXPECT_EQ(ModeOf(dir / "old"), 0640u);
  EXPECT_EQ(InodeOf(dir / "old"), inode);
}

TEST_F(FileOperations, NewTargetGetsTheSourceModeWhateverTheUmask) {
  for (bool failIfExists : {true, false}) {
    SCOPED_TRACE(failIfExists);
    const std::string target = dir / ("copy" + std::to_string(failIfExists));
    WriteFile(dir / "source", "#!/bin/sh\n", 0775);
    const mode_t previous = umask(077);
    const bool copied = os.CopyFile(dir / "source", target, failIfExists);
    umask(previous);
    EXPECT_TRUE(copied);
    EXPECT_EQ(ReadFile(target), "#!/bin/sh\n");
    EXPECT_EQ(ModeOf(target), 0775u);
  }
}

TEST_F(FileOperations, CopyOfAFileOntoItselfFailsAndKeepsItsContent) {
  WriteFile(dir / "file", "precious");
  std::filesystem::create_hard_link(dir / "file", dir / "alias");
  EXPECT_FALSE(os.CopyFile(dir / "file", dir / "file", false));
  EXPECT_FALSE(os.CopyFile(dir / "file", dir / "alias", false));
  EXPECT_EQ(ReadFile(dir / "file"), "precious");
}

TEST_F(FileOperations, CopyFailuresCreateNothing) {
  WriteFile(dir / "source", "x");
  std::filesystem::create_directory(dir / "sub");
  EXPECT_FALSE(os.CopyFile(dir / "missing", dir / "t1", false));
  EXPECT_FALSE(os.CopyFile(dir / "sub", dir / "t2", false));
  EXPECT_FALSE(os.CopyFile(dir / "source", dir / "no/such/dir/t3", false));
  EXPECT_FALSE(os.CopyFile(dir / "source", dir / "sub", false));
  EXPECT_FALSE(std::filesystem::exists(dir / "t1"));
  EXPECT_FALSE(std::filesystem::exists(dir / "t2"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "sub"));
}

TEST_F(FileOperations, FifosAndDevicesAreRefusedWithoutBlocking) {
  WriteFile(dir / "source", "x");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  EXPECT_FALSE(os.CopyFile(dir / "fifo", dir / "t1", false));
  EXPECT_FALSE(os.CopyFile("/dev/zero", dir / "t2", false));
  EXPECT_FALSE(os.CopyFile(dir / "source", dir / "fifo", false));
  EXPECT_FALSE(std::filesystem::exists(dir / "t1"));
  EXPECT_FALSE(std::filesystem::exists(dir / "t2"));
  EXPECT_EQ(os.FileSize(dir / "fifo"), 0u);
}

TEST_F(FileOperations, CopiesLargeAndEmptyFilesExactly) {
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  WriteFile(dir / "big", big);
  WriteFile(dir / "empty", "");
  EXPECT_TRUE(os.CopyFile(dir / "big", dir / "big.copy", true));
  EXPECT_TRUE(os.CopyFile(dir / "empty", dir / "empty.copy", true));
  EXPECT_EQ(ReadFile(dir / "big.copy"), big);
  EXPECT_EQ(std::filesystem::file_size(dir / "empty.copy"), 0u);
}

TEST_F(FileOperations, CopiesAcrossFileSystems) {
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  const std::string source = "/dev/shm/vel-test-copy-" + std::to_string(getpid());
  WriteFile(source, std::string(200000, 'q'));
  const bool copied = os.CopyFile(source, dir / "copy", true);
  const std::string content = ReadFile(dir / "copy");
  std::filesystem::remove(source);
  EXPECT_TRUE(copied);
  EXPECT_EQ(content, std::string(200000, 'q'));
}

// A write error in the middle of the copy (the file size limit here) must not leave a
// partial new file behind.
TEST_F(FileOperations, FailedCopyRemovesThePartialNewTarget) {
  WriteFile(dir / "source", std::string(256 * 1024, 'z'));
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = previous;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool copied = os.CopyFile(dir / "source", dir / "target", true);
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(copied);
  EXPECT_FALSE(std::filesystem::exists(dir / "target"));
}

TEST_F(FileOperations, ForceDirectoriesCreatesEveryMissingLevel) {
  const std::string deep = dir / "a/b/c";
  os.ForceDirectories(deep);
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_NO_THROW(os.ForceDirectories(deep));
  EXPECT_NO_THROW(os.ForceDirectories(deep + "/"));
}

TEST_F(FileOperations, ForceDirectoriesThrowsForEmptyPathAndBlockedPath) {
  WriteFile(dir / "file", "x");
  EXPECT_THROW(os.ForceDirectories(""), std::runtime_error);
  try {
    os.ForceDirectories(dir / "file/sub");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(dir / "file/sub"), std::string::npos) << e.what();
  }
}

TEST_F(FileOperations, FileSizeReadsTheSizeAndThrowsWhenTheFileCannotBeOpened) {
  WriteFile(dir / "file", "12345");
  WriteFile(dir / "empty", "");
  EXPECT_EQ(os.FileSize(dir / "file"), 5u);
  EXPECT_EQ(os.FileSize(dir / "empty"), 0u);
  EXPECT_THROW(os.FileSize(dir / "missing"), std::runtime_error);
}

TEST_F(FileOperations, FileModeAndSetFileModeRoundTrip) {
  WriteFile(dir / "file", "x", 0644);
  EXPECT_TRUE(os.SetFileMode(dir / "file", 0751));
  EXPECT_EQ(os.FileMode(dir / "file"), 0751u);
  EXPECT_EQ(os.FileMode(dir / "missing"), std::nullopt);
  EXPECT_FALSE(os.SetFileMode(dir / "missing", 0644));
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
  WriteFile(dir / "file", "x");
  EXPECT_TRUE(os.SyncFile(dir / "file"));
  EXPECT_FALSE(os.SyncFile(dir / "missing"));
}

TEST_F(FileOperations, ResolvePathFollowsLinksAndKeepsAMissingTail) {
  std::filesystem::create_directories(dir / "real/inner");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  const std::string real = std::filesystem::canonical(dir.path()).string() + "/real";
  EXPECT_EQ(os.ResolvePath(dir / "link/inner/../x/new.txt"), real + "/x/new.txt");
  EXPECT_EQ(os.ResolvePath(dir / "link/./inner"), real + "/inner");
}

}  // namespace
}  // namespace vel
