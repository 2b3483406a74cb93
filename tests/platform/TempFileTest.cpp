/*
 * Checks where temporary files go and how they are made, on the real file system. One group sets
 * TMPDIR and reads back the directory NativePlatform derives from it; the other has CreateTempFile
 * make files in a fresh TempDir and inspects name, size and mode. The last test joins the two by
 * handing the derived directory straight to CreateTempFile.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "platform/ErrorText.h"
#include "platform/NativePlatform.h"
#include "tests/platform/TestFiles.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

using test::ModeOf;
using test::ScopedEnv;
using test::TempDir;

struct TempDirectoryCase {
  const char* tmpdir;  // nullptr: unset
  const char* expected;
};

class TempDirectoryTest : public ::testing::TestWithParam<TempDirectoryCase> {};

TEST_P(TempDirectoryTest, FollowsTmpdirWithATrailingSlash) {
  ScopedEnv env("TMPDIR", GetParam().tmpdir);
  EXPECT_EQ(NativePlatform().TempDirectory(), GetParam().expected);
}

// An empty TMPDIR counts as unset. A slash is added just where it is missing: "/var/tmp" becomes
// "/var/tmp/", while "/srv/scratch/" stays as it is.
INSTANTIATE_TEST_SUITE_P(Cases, TempDirectoryTest,
                         ::testing::Values(TempDirectoryCase{nullptr, "/tmp/"},
                                           TempDirectoryCase{"", "/tmp/"},
                                           TempDirectoryCase{"/var/tmp", "/var/tmp/"},
                                           TempDirectoryCase{"/srv/scratch/", "/srv/scratch/"}),
    [](const auto& info) {
      return info.param.tmpdir ? vel::test::SpeltName(info.param.tmpdir) : std::string("unset");
    });

TEST(CreateTempFile, CreatesAnEmptyPrivateFileNamedAfterThePrefix) {
  TempDir dir;
  // With no mask, the 0600 below has to come from CreateTempFile itself; a mask of 077 would turn
  // even 0666 into 0600. The mask belongs to the whole process, so it is put back before an
  // assertion can leave the test.
  const mode_t previous = umask(0);
  const std::string name = NativePlatform().CreateTempFile(dir.Path(), "vel").value;
  umask(previous);

  ASSERT_FALSE(name.empty());
  const std::string file = std::filesystem::path(name).filename().string();
  EXPECT_EQ(std::filesystem::path(name).parent_path(), dir.path());
  EXPECT_TRUE(file.starts_with("vel")) << file;
  EXPECT_TRUE(file.ends_with(".tmp")) << file;
  EXPECT_GT(file.size(), std::string("vel.tmp").size());
  EXPECT_EQ(std::filesystem::file_size(name), 0u);
  EXPECT_EQ(ModeOf(name), 0600u);
}

TEST(CreateTempFile, GivesANewFileEveryTimeAndAcceptsADirectoryWithoutSlash) {
  TempDir dir;
  NativePlatform os;
  std::set<std::string> names;
  // The set folds duplicates, and failures fold into one empty name. 199 files and one failure
  // would still count 200, hence the separate check for the empty name.
  for (int i = 0; i < 200; ++i) names.insert(os.CreateTempFile(dir.path(), "vel").value);
  EXPECT_EQ(names.size(), 200u);
  EXPECT_FALSE(names.contains(""));
  for (const std::string& n : names) EXPECT_TRUE(n.starts_with(dir.Path() + "vel")) << n;
}

TEST(CreateTempFile, ReturnsEmptyWhenTheDirectoryIsMissing) {
  TempDir dir;
  const FileValue<std::string> made = NativePlatform().CreateTempFile(dir.File("missing/"), "vel");
  EXPECT_EQ(made.value, "");
  EXPECT_EQ(made.kind, ENOENT);
  EXPECT_EQ(made.reason, GermanErrorText(ENOENT));
}

TEST(CreateTempFile, WorksInTheTempDirectoryNamedByTmpdir) {
  TempDir dir;
  ScopedEnv env("TMPDIR", dir.path().c_str());
  NativePlatform os;
  const std::string name = os.CreateTempFile(os.TempDirectory(), "vel").value;
  EXPECT_TRUE(name.starts_with(dir.Path() + "vel")) << name;
  EXPECT_TRUE(std::filesystem::exists(name));
}

}  // namespace
}  // namespace vel
