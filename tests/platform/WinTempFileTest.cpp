// Temporary files as the system makes them: GetTempPath and GetTempFileName, prefix "vel".
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "WinTestFiles.h"
#include "platform/Platform.h"

namespace vel {
namespace {

// "vel", one to four hexadecimal digits, ".tmp" (the system chooses the letter case).
bool IsSystemTempName(const std::string& name) {
  // Works on a lower-case copy, so "velA3F.TMP" is checked as "vela3f.tmp". The cast to unsigned
  // char is needed because std::tolower is undefined for negative values.
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Three letters, one to four digits and four characters of ending give 8 to 11. Checking this
  // first also keeps size() - 4 below from wrapping around.
  if (lower.size() < 8 || lower.size() > 11) return false;
  if (lower.compare(0, 3, "vel") != 0 || lower.compare(lower.size() - 4, 4, ".tmp") != 0) return false;
  // For "vela3f.tmp", ten characters long, this looks at positions 3 to 5.
  for (std::size_t i = 3; i < lower.size() - 4; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(lower[i]))) return false;
  return true;
}

TEST(TempFileTest, TempDirectoryExistsAndEndsInASeparator) {
  const std::string dir = platform().TempDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(dir.find('\\'), std::string::npos);
  // The folder has a mode but is no file to FileExists, which answers for files alone.
  EXPECT_TRUE(platform().FileMode(dir));
  EXPECT_FALSE(platform().FileExists(dir));
}

TEST(TempFileTest, EachCallCreatesANewEmptyFileWithTheSystemsName) {
  test::WinTempDir dir;
  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    // The system uses just the first three characters of a prefix, so "velvet" has to give names
    // that begin with "vel".
    const std::string name = platform().CreateTempFile(dir.Path(), "velvet").value;
    ASSERT_EQ(name.compare(0, dir.Path().size(), dir.Path()), 0) << name;
    EXPECT_TRUE(IsSystemTempName(name.substr(dir.Path().size()))) << name;
    EXPECT_TRUE(platform().FileExists(name));
    EXPECT_EQ(platform().FileSize(name).value, 0u);
    names.insert(name);
  }
  // A set drops duplicates, so three entries mean three different names.
  EXPECT_EQ(names.size(), 3u);
}

TEST(TempFileTest, MissingDirectoryGivesTheEmptyString) {
  test::WinTempDir dir;
  // The failure shows twice, as an empty value and as a false result with a reason.
  const FileValue<std::string> made = platform().CreateTempFile(dir.File("missing/"), "vel");
  EXPECT_EQ(made.value, "");
  EXPECT_FALSE(made);
  EXPECT_FALSE(made.reason.empty());
}

}  // namespace
}  // namespace vel
