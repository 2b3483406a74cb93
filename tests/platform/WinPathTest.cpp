// How paths are told apart on Windows: absolute forms, and names compared without case.
#include <gtest/gtest.h>

#include "platform/PathRules.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

struct PathCase {
  const char* label;
  const char* path;
  bool absolute;
};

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

INSTANTIATE_TEST_SUITE_P(Paths, AbsolutePathTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return test::CaseName(info.param.label); });

TEST(PathKeyTest, CaseAndSeparatorDoNotMatter) {
  EXPECT_EQ(PathKey("C:/Programme/VELLUMARK.exe"), PathKey("c:\\programme\\vellumark.EXE"));
  EXPECT_NE(PathKey("C:/a.txt"), PathKey("C:/b.txt"));
}

}  // namespace
}  // namespace vel
