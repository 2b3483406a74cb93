// How paths are told apart on Windows: absolute forms, and names compared without case;
// and how they are shown to the user.
#include <gtest/gtest.h>

#include "platform/PathRules.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

// One path and whether IsAbsolutePath has to accept it; the label becomes the test's name.
struct PathCase {
  const char* label;
  const char* path;
  bool absolute;
};

// Absolute means that the path leads to the same place whatever the process's current folder is.
// "C:Programme" depends on the current folder of drive C, and "/Programme" on the current drive,
// so both count as relative although they look complete.
const PathCase kCases[] = {
    {"drive and slash", "C:/Programme/Vellumark", true},
    {"drive and backslash", "C:\\Programme", true},
    {"network path", "//server/share/x", true},
    {"drive relative", "C:Programme", false},
    {"rooted without drive", "/Programme", false},
    {"relative", "Programme/x", false},
    {"empty", "", false},
};

class AbsolutePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(AbsolutePathTest, TellsAbsolutePaths) {
  EXPECT_EQ(IsAbsolutePath(GetParam().path), GetParam().absolute);
}

// The labels contain spaces, which googletest does not allow in test names, so CaseName makes the
// name.
INSTANTIATE_TEST_SUITE_P(Paths, AbsolutePathTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return test::CaseName(info.param.label); });

// Keys are for comparing, not for showing: the first pair differs in case and separators and has
// to give one key, while a different letter has to give another.
TEST(PathKeyTest, CaseAndSeparatorDoNotMatter) {
  EXPECT_EQ(PathKey("C:/Programme/VELLUMARK.exe"), PathKey("c:\\programme\\vellumark.EXE"));
  EXPECT_NE(PathKey("C:/a.txt"), PathKey("C:/b.txt"));
}

struct ShownCase {
  const char* label;
  const char* path;
  const char* shown;
};

// Separators are swapped one for one: the trailing slash stays, and the leading "//" of a network
// path becomes two backslashes and is not merged into one. Letter case and umlauts stay as they
// are.
const ShownCase kShown[] = {
    {"program folder", "C:/Program Files/Vellumark/", "C:\\Program Files\\Vellumark\\"},
    {"German names", "C:/Programme/Vellumark/Hilfe/Übersicht.chm", "C:\\Programme\\Vellumark\\Hilfe\\Übersicht.chm"},
    {"network path", "//server/share/Vellumark.exe", "\\\\server\\share\\Vellumark.exe"},
    {"already backslashed", "C:\\Programme\\x.dll", "C:\\Programme\\x.dll"},
    {"mixed", "C:/Programme\\Vellumark/x.dll", "C:\\Programme\\Vellumark\\x.dll"},
    {"relative", "doc/help.html", "doc\\help.html"},
    {"empty", "", ""},
};

class UserPathTest : public ::testing::TestWithParam<ShownCase> {};

// The user reads paths as Windows shows them; the name itself is left as it is.
TEST_P(UserPathTest, SpellsSeparatorsAsBackslashes) {
  EXPECT_EQ(UserPath(GetParam().path), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Paths, UserPathTest, ::testing::ValuesIn(kShown),
                         [](const auto& info) { return test::CaseName(info.param.label); });

}  // namespace
}  // namespace vel
