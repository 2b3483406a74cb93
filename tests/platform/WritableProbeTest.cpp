// Whether a folder can be changed, found out by changing it: the probe on real folders
// (writable, missing, reached through a link, read-only, and as another user than root),
// nothing left behind, and the German reason the user reads.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/ErrorText.h"
#include "platform/NativePlatform.h"
#include "platform/WritableProbe.h"
#include "tests/support/TempDir.h"

#ifndef _WIN32
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(WritableProbe, AWritableFolderPassesAndKeepsNothing) {
  TempDir dir;
  dir.Write("kept.txt", "da");
  NativePlatform os;
  for (const std::string& spelling : {dir.Path(), dir.path().string()}) {
    const FileResult probe = os.ProbeWritable(spelling);
    EXPECT_TRUE(probe) << spelling << ": " << probe.reason;
    EXPECT_EQ(probe.reason, "");
  }
  EXPECT_EQ(dir.List(), std::vector<std::string>{"kept.txt"});
}

TEST(WritableProbe, RefusesAMissingFolderWithTheSystemsReason) {
  TempDir dir;
  NativePlatform os;
  const FileResult probe = os.ProbeWritable(dir.File("fehlt"));
  EXPECT_FALSE(probe);
  EXPECT_EQ(probe.kind, ENOENT);
  EXPECT_EQ(probe.reason, GermanErrorText(ENOENT));
  EXPECT_TRUE(dir.List().empty());
}

TEST(WritableProbeText, NamesMissingPermissionPlainlyAndEveryOtherErrorAsTheSystemDoes) {
  NativePlatform os;
  struct Case {
    int error;
    std::string text;
  };
  for (const Case& c : {Case{EACCES, "Keine Berechtigung"}, Case{EPERM, "Keine Berechtigung"},
                        Case{EROFS, GermanErrorText(EROFS)}, Case{ENOSPC, GermanErrorText(ENOSPC)},
                        Case{ELOOP, GermanErrorText(ELOOP)}})
    EXPECT_EQ(WriteRefusalText(os, c.error), c.text) << c.error;
}

#ifndef _WIN32

TEST(WritableProbe, NeverReachesThroughALink) {
  TempDir dir;
  fs::create_directory(dir / "echt");
  fs::create_directory_symlink(dir / "echt", dir / "verweis");
  NativePlatform os;
  const FileResult probe = os.ProbeWritable(dir.File("verweis"));
  EXPECT_FALSE(probe);
  EXPECT_EQ(probe.kind, ELOOP);
  EXPECT_TRUE(fs::is_empty(dir / "echt"));
}

// The probe in a child process that runs as nobody; its error number comes back as the
// exit code (0: writable).
int ProbeAsNobody(const std::string& folder) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0)
      _exit(250);
    NativePlatform os;
    const FileResult probe = os.ProbeWritable(folder);
    if (!probe && probe.reason != "Keine Berechtigung" && (probe.kind == EACCES || probe.kind == EPERM))
      _exit(251);
    _exit(probe.kind);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WritableProbe, AnotherUserCannotChangeAFolderOfRootsButAnOpenOne) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as nobody";
  TempDir dir;
  // The way down must be open to nobody; the temporary folder is root's own.
  fs::permissions(dir.path(), fs::perms(0755));
  fs::create_directory(dir / "Programm");
  fs::permissions(dir / "Programm", fs::perms(0755));
  fs::create_directory(dir / "offen");
  fs::permissions(dir / "offen", fs::perms(0777));
  EXPECT_EQ(ProbeAsNobody(dir.File("Programm")), EACCES);
  EXPECT_EQ(ProbeAsNobody(dir.File("offen")), 0);
  EXPECT_TRUE(fs::is_empty(dir / "Programm"));
  EXPECT_TRUE(fs::is_empty(dir / "offen"));
}

TEST(WritableProbe, AReadOnlyFolderIsRefusedWhereRightsAreChecked) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write a folder without write bits";
  TempDir dir;
  fs::create_directory(dir / "schreibgeschuetzt");
  fs::permissions(dir / "schreibgeschuetzt", fs::perms(0555));
  NativePlatform os;
  const FileResult probe = os.ProbeWritable(dir.File("schreibgeschuetzt"));
  fs::permissions(dir / "schreibgeschuetzt", fs::perms(0755));
  EXPECT_EQ(probe.kind, EACCES);
  EXPECT_EQ(probe.reason, "Keine Berechtigung");
}

#endif

}  // namespace
}  // namespace vel
