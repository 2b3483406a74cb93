// The installation's way to a path: never through a symbolic link, neither on the way
// nor at the last name, through openat2 and through the walk that stands in for it on
// older kernels; the facts of an entry as it is; hard links; the private folder.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "platform/posix/NoFollowPath.h"
#include "platform/NativePlatform.h"
#include "tests/support/TempDir.h"

namespace vel::test {
namespace {

namespace fs = std::filesystem;

// A folder with a file, a subfolder, and links to both from inside and from outside.
class NoFollowTest : public ::testing::Test {
 protected:
  // Both links lead to "anderswo", which lies beside "ordner", so any change to "geheim" or any
  // new entry there shows that a call went through a link.
  NoFollowTest() {
    WriteFile(dir.File("ordner/datei"), "Inhalt");
    WriteFile(dir.File("anderswo/geheim"), "geheim");
    fs::create_directory_symlink(dir.File("anderswo"), dir.File("ordner/link-ordner"));
    fs::create_symlink(dir.File("anderswo/geheim"), dir.File("ordner/link-datei"));
  }
  TempDir dir;
  NativePlatform os;
};

// One path and the errno that opening it must leave.
struct Way {
  const char* name;
  const char* path;  // below the test's folder
  int error;         // 0: opens
};
// GoogleTest finds this by argument lookup and prints the name; without it a failing case would
// show the raw bytes of the struct.
void PrintTo(const Way& w, std::ostream* os) { *os << w.name; }

// "ordner/../ordner/datei" would lead to a file that exists, yet it must fail with EINVAL: ".." is
// refused, not resolved. The two link cases differ in place, one at the last name and one before
// it, but share ELOOP.
const Way kWays[] = {
    {"PlainFile", "ordner/datei", 0},
    {"LinkAsLastName", "ordner/link-datei", ELOOP},
    {"LinkOnTheWay", "ordner/link-ordner/geheim", ELOOP},
    {"FileOnTheWay", "ordner/datei/mehr", ENOTDIR},
    {"DotDotOnTheWay", "ordner/../ordner/datei", EINVAL},
    {"Missing", "ordner/fehlt", ENOENT},
};

using Opener = std::function<int(const std::string&, int)>;

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class NoFollowWays : public NoFollowTest,
                     public ::testing::WithParamInterface<std::tuple<Way, bool>> {};

TEST_P(NoFollowWays, OpenOnlyWhatIsReachedWithoutALink) {
  const auto& [way, walk] = GetParam();
  const std::string path = dir.File(way.path);
  // Cleared first, so that a value left by an earlier call cannot pass for this one's.
  errno = 0;
  const int fd = walk ? OpenNoFollowByWalk(path, O_RDONLY) : OpenNoFollow(path, O_RDONLY);
  // Taken before close, which may set errno itself.
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (way.error == 0) {
    EXPECT_GE(fd, 0) << path;
  } else {
    EXPECT_LT(fd, 0) << path;
    EXPECT_EQ(error, way.error) << path;
  }
}

// Six paths times two ways of opening make twelve tests, with names such as LinkOnTheWay_Walk.
// Both ways must give the same errno for the same path, so callers need not know which one ran.
INSTANTIATE_TEST_SUITE_P(Ways, NoFollowWays,
                         ::testing::Combine(::testing::ValuesIn(kWays), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_Walk" : "_Openat2");
                         });

TEST_F(NoFollowTest, ExamineReportsEachKindWithoutFollowing) {
  using Kind = EntryFacts::Kind;
  EXPECT_EQ(os.Examine(dir.File("ordner/datei")).kind, Kind::File);
  EXPECT_EQ(os.Examine(dir.File("ordner")).kind, Kind::Directory);
  // The closing slash must not change the answer for a real folder.
  EXPECT_EQ(os.Examine(dir.File("ordner/")).kind, Kind::Directory);
  EXPECT_EQ(os.Examine(dir.File("ordner/link-datei")).kind, Kind::Link);
  EXPECT_EQ(os.Examine(dir.File("ordner/link-ordner")).kind, Kind::Link);
  // A link as the last name is reported as a Link, but a link before it makes the entry
  // Unreachable, with a reason, even though "geheim" exists behind it.
  EXPECT_EQ(os.Examine(dir.File("ordner/link-ordner/geheim")).kind, Kind::Unreachable);
  EXPECT_FALSE(os.Examine(dir.File("ordner/link-ordner/geheim")).reason.empty());
  EXPECT_EQ(os.Examine(dir.File("ordner/fehlt")).kind, Kind::Missing);
  // Here the parent folder is missing too, and the answer is still Missing, not Unreachable.
  EXPECT_EQ(os.Examine(dir.File("fehlt/auch")).kind, Kind::Missing);
}

TEST_F(NoFollowTest, OperationsThroughALinkFailAndLeaveItsTargetAlone) {
  const std::string through = dir.File("ordner/link-ordner/geheim");
  EXPECT_EQ(os.RemoveFile(through).kind, ELOOP);
  // The source is a valid file, so ELOOP can only come from the target's path. The same holds for
  // LinkFile below.
  EXPECT_EQ(os.RenameFile(dir.File("ordner/datei"), through).kind, ELOOP);
  EXPECT_EQ(os.LinkFile(dir.File("ordner/datei"), dir.File("ordner/link-ordner/neu")).kind, ELOOP);
  EXPECT_EQ(os.MakeDirectory(dir.File("ordner/link-ordner/neu")).kind, ELOOP);
  EXPECT_EQ(os.WriteNewFile(through, "überschrieben").kind, ELOOP);
  EXPECT_FALSE(os.ReadSmallFile(through));
  // The link is the last name here. chmod would follow it and change "geheim", which the mode
  // check further down would show.
  EXPECT_FALSE(os.SetFileMode(dir.File("ordner/link-datei"), 0777));
  int fd = -1;
  EXPECT_EQ(os.OpenForDownload(dir.File("ordner/link-ordner/neu"), fd).kind, ELOOP);
  // An error code alone would not prove that nothing happened, so content, mode and the absence of
  // "neu" are checked at the target itself.
  EXPECT_EQ(ReadFileBytes(dir.File("anderswo/geheim")), "geheim");
  EXPECT_EQ(ModeOf(dir.File("anderswo/geheim")), 0644u);
  EXPECT_FALSE(fs::exists(dir.File("anderswo/neu")));
  // The link itself is a name like any other: removing it removes only the link.
  EXPECT_TRUE(os.RemoveFile(dir.File("ordner/link-datei")));
  EXPECT_TRUE(fs::exists(dir.File("anderswo/geheim")));
}

TEST_F(NoFollowTest, ASecondNameIsTheSameFileAndKeepsTheFirst) {
  const std::string first = dir.File("ordner/datei");
  const std::string second = dir.File("ordner/zweiter-name");
  ASSERT_TRUE(os.LinkFile(first, second));
  const EntryFacts a = os.Examine(first);
  const EntryFacts b = os.Examine(second);
  EXPECT_TRUE(SameFile(a, b));
  // Both names belong to one file, so its link count is 2. After the rename below, the first name
  // belongs to another file and the count seen through the second falls to 1.
  EXPECT_EQ(a.links, 2u);
  // Replacing the first name leaves the old content under the second.
  WriteFile(dir.File("neu"), "neuer Inhalt");
  ASSERT_TRUE(os.RenameFile(dir.File("neu"), first));
  EXPECT_EQ(ReadFileBytes(second), "Inhalt");
  EXPECT_FALSE(SameFile(os.Examine(first), os.Examine(second)));
  EXPECT_EQ(os.Examine(second).links, 1u);
  // Only regular files get a second name.
  EXPECT_FALSE(os.LinkFile(dir.File("ordner/link-datei"), dir.File("ordner/l2")));
  EXPECT_FALSE(os.LinkFile(dir.File("ordner"), dir.File("o2")));
}

TEST_F(NoFollowTest, APrivateFolderIsARealFolderOfThisUserWritableByNoOneElse) {
  const std::string folder = dir.File("privat");
  ::mkdir(folder.c_str(), 0700);
  EXPECT_TRUE(os.CheckPrivateFolder(folder));
  EXPECT_TRUE(os.CheckPrivateFolder(folder + "/"));
  ::chmod(folder.c_str(), 0755);
  EXPECT_TRUE(os.CheckPrivateFolder(folder)) << "others may read";
  // 0770 lets the group write, 0703 lets all others write, and 0777 both. Either bit alone must be
  // enough for a refusal. The modes are set with chmod because mkdir would pass them through the
  // umask.
  for (const unsigned mode : {0770u, 0703u, 0777u}) {
    ::chmod(folder.c_str(), mode);
    const FileResult r = os.CheckPrivateFolder(folder);
    EXPECT_FALSE(r) << std::oct << mode;
    EXPECT_NE(r.reason.find("anderen Benutzern"), std::string::npos) << r.reason;
  }
  ::chmod(folder.c_str(), 0700);
  // The link leads to a real folder and is refused all the same.
  EXPECT_FALSE(os.CheckPrivateFolder(dir.File("ordner/link-ordner")));
  EXPECT_FALSE(os.CheckPrivateFolder(dir.File("ordner/datei")));
  EXPECT_EQ(os.CheckPrivateFolder(dir.File("fehlt")).kind, ENOENT);
  // Only root can give a folder away, so other users skip this part. The mode is back at 0700 by
  // now, which leaves the foreign owner as the only ground for refusal.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    const FileResult r = os.CheckPrivateFolder(folder);
    EXPECT_FALSE(r);
    EXPECT_NE(r.reason.find("anderen Benutzer"), std::string::npos) << r.reason;
  }
}

}  // namespace
}  // namespace vel::test
