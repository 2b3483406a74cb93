// How paths are shown to the user on Linux: exactly as the program uses them.
#include <gtest/gtest.h>

#include <string>

#include "platform/PathRules.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

struct ShownCase {
  const char* label;
  std::string path;
};

class UserPathTest : public ::testing::TestWithParam<ShownCase> {};

// A '\' is a letter of a name here, never a separator: it stays, as does every '/'.
TEST_P(UserPathTest, IsThePathItself) { EXPECT_EQ(UserPath(GetParam().path), GetParam().path); }

INSTANTIATE_TEST_SUITE_P(
    Paths, UserPathTest,
    ::testing::Values(ShownCase{"program folder", "/opt/vellumark/"},
                      ShownCase{"file in a subfolder", "/opt/vellumark/Hilfe/Übersicht.chm"},
                      ShownCase{"backslash in a name", "/opt/vellumark/a\\b.txt"},
                      ShownCase{"relative", "doc/help.html"}, ShownCase{"empty", ""}),
    [](const auto& info) { return test::CaseName(info.param.label); });

}  // namespace
}  // namespace vel
