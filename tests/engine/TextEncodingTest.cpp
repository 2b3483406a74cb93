/*
 * Checks how server text becomes UTF-8: bytes that are already valid UTF-8 pass through unchanged,
 * while text with an invalid sequence is read as Windows-1252 from start to end. A table of byte
 * strings drives one parameterised test, always with a length limit of 2047. Separate tests cover
 * text cut off by that limit and the validity check itself.
 */
#include <gtest/gtest.h>

#include "engine/TextEncoding.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

struct Case {
  const char* name;
  std::string bytes;
  std::string utf8;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class ServerTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(ServerTextTest, BecomesUtf8) { EXPECT_EQ(ServerTextToUtf8(GetParam().bytes, 2047), GetParam().utf8); }

// Literals are split after some hex escapes because \x takes in every hex digit that follows:
// without the break, \x9F and the letter e would be read as one escape.
INSTANTIATE_TEST_SUITE_P(
    Texts, ServerTextTest,
    ::testing::Values(
        Case{"ascii", "Neu in dieser Version:#NL#- Fehler", "Neu in dieser Version:#NL#- Fehler"},
        Case{"utf8 kept", "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80", "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80"},
        Case{"1252 umlauts", "Gr\xF6\xDF" "e \xC4\xD6\xDC", "Gr\xC3\xB6\xC3\x9F" "e \xC3\x84\xC3\x96\xC3\x9C"},
        Case{"1252 high table", "\x80\x85\x8A\x93\x94\x96\x99\x9F", "\xE2\x82\xAC\xE2\x80\xA6\xC5\xA0\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\x93\xE2\x84\xA2\xC5\xB8"},
        Case{"1252 undefined bytes as C1", "\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        Case{"one bad byte makes all 1252", "\xC3\xB6 \xF6", "\xC3\x83\xC2\xB6 \xC3\xB6"},
        Case{"overlong is not utf8", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        Case{"surrogate is not utf8", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        Case{"above U+10FFFF is not utf8", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
        Case{"1252 ending in a lead byte is not cut", "Caf\xE9", "Caf\xC3\xA9"}),
    vel::test::ByLabel());

TEST(ServerText, ASequenceCutByTheLengthLimitIsDropped) {
  // 2045 letters and two bytes make exactly 2047, the limit passed below, so the unfinished
  // character counts as cut.
  std::string cut = std::string(2045, 'a') + "\xE2\x82";  // "€" lost its last byte
  EXPECT_EQ(ServerTextToUtf8(cut, 2047), std::string(2045, 'a'));
  // The same bytes shorter than the limit were not cut: Windows-1252.
  EXPECT_EQ(ServerTextToUtf8("a\xE2\x82", 2047), "a\xC3\xA2\xE2\x80\x9A");
}

TEST(ServerText, IsValidUtf8) {
  EXPECT_TRUE(IsValidUtf8(""));
  EXPECT_TRUE(IsValidUtf8("\xEF\xBF\xBF"));
  // Unlike the conversion, this check makes no allowance for an unfinished last sequence.
  EXPECT_FALSE(IsValidUtf8("\xE2\x82"));
  EXPECT_FALSE(IsValidUtf8("\xFF"));
}

}  // namespace
}  // namespace vel
