// Version resources of real PE files made by windres, read through the system's
// version API.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/Platform.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

struct VersionCase {
  const char* label;
  const char* file;
  // nullopt means that no version can be read, which is not the same as a version 0.0.0.0.
  std::optional<std::string> expected;
};

std::optional<std::string> Dotted(const std::optional<FileVersion>& v) {
  if (!v) return std::nullopt;
  return std::to_string(v->part[0]) + "." + std::to_string(v->part[1]) + "." +
         std::to_string(v->part[2]) + "." + std::to_string(v->part[3]);
}

const VersionCase kCases[] = {
    {"file version not product version", VEL_PE_WITH_VERSION, "1.4.0.2"},
    {"no resources", VEL_PE_WITHOUT_RESOURCES, std::nullopt},
    {"other resource only", VEL_PE_OTHER_RESOURCE, std::nullopt},
    {"missing file", "Z:/nonexistent/Vellumark.exe", std::nullopt},
};

class VersionResourceTest : public ::testing::TestWithParam<VersionCase> {};

// A missing file and a file without a version resource are expected to give the same empty result.
TEST_P(VersionResourceTest, ReadsTheFixedFileVersion) {
  EXPECT_EQ(Dotted(platform().ReadVersionResource(GetParam().file)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Files, VersionResourceTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return test::CaseName(info.param.label); });

TEST(VersionResourceTest, BackslashSpellingReadsTheSame) {
  std::string name = VEL_PE_WITH_VERSION;
  // Only the separators change, so the name still means the same file and must give the same
  // version.
  for (char& c : name)
    if (c == '/') c = '\\';
  EXPECT_EQ(Dotted(platform().ReadVersionResource(name)), "1.4.0.2");
}

}  // namespace
}  // namespace vel
