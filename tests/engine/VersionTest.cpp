/*
 * Checks how version texts are split, read as numbers and compared, and how a file's version is
 * turned into such a text. The tables follow the layers of a comparison: a text is split into
 * pieces, each piece is read as a 32-bit number, and the first pair that differs decides. The
 * cases for the whole comparison come first, so a failure there is best traced through the tables
 * for pieces and splitting below. The last group reads file versions from a fake platform and
 * needs no real files.
 */
#include <gtest/gtest.h>

#include <limits>

#include "engine/TUpdate.h"
#include "engine/Version.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

struct LowerCase {
  const char* a;
  const char* b;
  bool lower;
};

std::ostream& operator<<(std::ostream& os, const LowerCase& c) {
  return os << '"' << c.a << "\" < \"" << c.b << '"';
}

class IsVersionLowerTest : public ::testing::TestWithParam<LowerCase> {};

// Asks the free function and the engine's method of the same name, so the two cannot drift apart.
TEST_P(IsVersionLowerTest, Compares) {
  const LowerCase& c = GetParam();
  EXPECT_EQ(IsVersionLower(c.a, c.b), c.lower);
  EXPECT_EQ(TUpdate().IsVersionLower(c.a, c.b), c.lower);
}

// Pieces are compared from the left, and reading stops mattering once two differ. "1.2.." has the
// pieces 1, 2 and an empty one: against "1.3.0" the 2 and 3 decide, but against "1.2.0" the empty
// piece is reached and the answer is false. "-$10.0" is lower than "-15.0" because hex 10 is 16.
// In "2147483647.0" and "$7FFFFFFF.1" the first pieces are the same number, so the second ones
// decide.
INSTANTIATE_TEST_SUITE_P(
    Rules, IsVersionLowerTest,
    ::testing::Values(
        // the last piece decides; equal is not lower
        LowerCase{"1.2.3.4", "1.2.3.5", true}, LowerCase{"1.2.3.5", "1.2.3.4", false},
        LowerCase{"1.2.3.4", "1.2.3.4", false},
        // by value, not by text
        LowerCase{"1.9.0.0", "1.10.0.0", true}, LowerCase{"01.2.3.4", "1.2.3.4", false},
        LowerCase{"1.2.3.4", "01.2.3.4", false}, LowerCase{"0.0.0.0", "0.0.0.1", true},
        // different piece counts never compare
        LowerCase{"1.2.3.4", "1.3", false}, LowerCase{"1.2.3.4", "2.0.0.0.0", false},
        LowerCase{"1.2.3.4", "", false}, LowerCase{"", "", false}, LowerCase{"", "1", false},
        // a bad piece decides nothing once an earlier piece differs
        LowerCase{"1.2.3.4", "1.2.x.4", false}, LowerCase{"1.2.3.4", "1.3.x.0", true},
        LowerCase{"1.2.3.4", "2.0.0.x", true}, LowerCase{"1.2.x.4", "1.2.3.4", false},
        // a final "." ends the last piece; other empty pieces count and do not read
        LowerCase{"1.2.", "1.3", true}, LowerCase{"1.2", "1.3.", true},
        LowerCase{"1..2", "1.2.3", false}, LowerCase{".1", "0.2", false},
        LowerCase{"1.2..", "1.3.0", true}, LowerCase{"1.2..", "1.2.0", false}, LowerCase{".", "", false},
        // line breaks already in the text split as well
        LowerCase{"1\r\n2", "1.3", true}, LowerCase{"1\n2", "1\r3", true},
        // signs, spaces, hex, range
        LowerCase{"-1.0", "0.0", true}, LowerCase{"+1.0", "1.0", false},
        LowerCase{"  1.0", "2.0", true}, LowerCase{"1 .0", "2.0", false},
        LowerCase{"\t1.0", "2.0", false}, LowerCase{"$A.0", "11.0", true},
        LowerCase{"0x10.0", "15.0", false}, LowerCase{"-$10.0", "-15.0", true},
        LowerCase{"$FFFFFFFF.0", "0.0", true},  // all bits set is -1
        LowerCase{"2147483647.0", "$7FFFFFFF.1", true},
        LowerCase{"2147483648.0", "2147483649.0", false},  // out of range: no answer
        LowerCase{"-2147483648.0", "-2147483647.0", true}),
    [](const auto& info) {
      return vel::test::SpeltName(info.param.a) + "_vs_" + vel::test::SpeltName(info.param.b);
    });

// No value means that the piece does not read, which has to stay distinct from a piece that reads
// as 0.
struct NumberCase {
  const char* piece;
  std::optional<std::int32_t> value;
};

std::ostream& operator<<(std::ostream& os, const NumberCase& c) { return os << '"' << c.piece << '"'; }

class ReadVersionNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ReadVersionNumberTest, Reads) { EXPECT_EQ(ReadVersionNumber(GetParam().piece), GetParam().value); }

// Taken from numeric_limits because the literal -2147483648 is a minus applied to 2147483648, a
// number that does not fit into 32 bits.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Hex digits fill the 32 bits first and the sign is applied afterwards: $FFFFFFFF is -1, so
// -$FFFFFFFF is 1, and negating $80000000 gives the same value again. Decimal numbers are held to
// the signed range instead. Leading zeros do not count towards either limit, so $000000000FF with
// its eleven digits is still 255.
INSTANTIATE_TEST_SUITE_P(
    Pieces, ReadVersionNumberTest,
    ::testing::Values(
        NumberCase{"0", 0}, NumberCase{"007", 7}, NumberCase{"65535", 65535},
        NumberCase{"  12", 12}, NumberCase{"+5", 5}, NumberCase{"-5", -5}, NumberCase{"-0", 0},
        NumberCase{"2147483647", 2147483647}, NumberCase{"-2147483648", kMin},
        NumberCase{"000000000002147483647", 2147483647},
        NumberCase{"2147483648", std::nullopt}, NumberCase{"-2147483649", std::nullopt},
        NumberCase{"99999999999999999999", std::nullopt},
        // hex after every prefix, digits of either case
        NumberCase{"$1f", 31}, NumberCase{"x1F", 31}, NumberCase{"X1f", 31}, NumberCase{"0x1F", 31},
        NumberCase{"0XaB", 171}, NumberCase{"  $10", 16},
        NumberCase{"$7FFFFFFF", 2147483647}, NumberCase{"$80000000", kMin}, NumberCase{"$FFFFFFFF", -1},
        NumberCase{"$000000000FF", 255}, NumberCase{"$100000000", std::nullopt},
        // a sign comes before the prefix and negates the 32-bit value
        NumberCase{"-$10", -16}, NumberCase{"-0x10", -16}, NumberCase{"+x10", 16},
        NumberCase{"-$FFFFFFFF", 1}, NumberCase{"-$80000000", kMin},
        // what does not read
        NumberCase{"", std::nullopt}, NumberCase{" ", std::nullopt}, NumberCase{"+", std::nullopt},
        NumberCase{"-", std::nullopt}, NumberCase{"$", std::nullopt}, NumberCase{"0x", std::nullopt},
        NumberCase{"x", std::nullopt}, NumberCase{"\t1", std::nullopt}, NumberCase{"1 ", std::nullopt},
        NumberCase{"1a", std::nullopt}, NumberCase{"- 1", std::nullopt}, NumberCase{"+-1", std::nullopt},
        NumberCase{"$-1", std::nullopt}, NumberCase{"$g", std::nullopt}, NumberCase{"0x 1", std::nullopt},
        NumberCase{"1e3", std::nullopt}, NumberCase{"$$1", std::nullopt}, NumberCase{"00x1", std::nullopt}),
    [](const auto& info) { return vel::test::SpeltName(info.param.piece); });

struct SplitCase {
  const char* text;
  std::vector<std::string> pieces;
};

class SplitVersionPiecesTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitVersionPiecesTest, Splits) { EXPECT_EQ(SplitVersionPieces(GetParam().text), GetParam().pieces); }

// A separator ends a piece, and text after the last one forms another only if there is any. So "."
// gives one empty piece and "" gives none, and "1.\n" gives "1" and an empty piece. "\r\n" is a
// single separator, while "\r\r" is two with an empty piece between them.
INSTANTIATE_TEST_SUITE_P(
    Texts, SplitVersionPiecesTest,
    ::testing::Values(SplitCase{"", {}}, SplitCase{"1", {"1"}}, SplitCase{"1.2.3.4", {"1", "2", "3", "4"}},
                      SplitCase{"1.2.", {"1", "2"}}, SplitCase{"1..2", {"1", "", "2"}},
                      SplitCase{".1", {"", "1"}}, SplitCase{".", {""}}, SplitCase{"..", {"", ""}},
                      SplitCase{"1.2..", {"1", "2", ""}}, SplitCase{"1\r\n2", {"1", "2"}},
                      SplitCase{"1\r\r2", {"1", "", "2"}}, SplitCase{"1.\n", {"1", ""}}),
    [](const auto& info) { return vel::test::SpeltName(info.param.text); });

// scope is declared after fake because it is built from it, and so it is also gone before fake is
// destroyed.
class ReadFileVersionTest : public ::testing::Test {
 protected:
  FakePlatform fake;
  ScopedPlatform scope{fake};
};

// The four numbers all differ, so a swapped pair would show, and 65535 is the largest value a
// 16-bit half can hold.
TEST_F(ReadFileVersionTest, FormatsTheFourHalvesInOrder) {
  fake.versions["/opt/vm/Vellumark"] = FileVersion{{2, 0, 13, 65535}};
  EXPECT_EQ(ReadFileVersion("/opt/vm/Vellumark"), "2.0.13.65535");
}

// The file is listed with no version, which is different from a file the fake has no entry for.
TEST_F(ReadFileVersionTest, NoVersionInformationIsAllZero) {
  fake.versions["/opt/vm/plain"] = std::nullopt;
  EXPECT_EQ(ReadFileVersion("/opt/vm/plain"), "0.0.0.0");
}

// Goes through the engine's method. Spaces, tabs and line breaks alone count as blank, just like
// the empty name.
TEST_F(ReadFileVersionTest, BlankNameReadsTheOwnProgramFile) {
  fake.ownProgramFile = "/opt/vm/update";
  fake.versions["/opt/vm/update"] = FileVersion{{0, 9, 0, 0}};
  for (const char* name : {"", "   ", " \t\r\n "}) EXPECT_EQ(TUpdate().ReadFileVersion(name), "0.9.0.0") << name;
}

// Both spellings are listed with different versions, so a reader that trimmed the leading space
// would return 1.2.3.4.
TEST_F(ReadFileVersionTest, ANameThatIsNotBlankIsReadAsGiven) {
  fake.versions["/opt/vm/Vellumark"] = FileVersion{{1, 2, 3, 4}};
  fake.versions[" /opt/vm/Vellumark"] = FileVersion{{5, 6, 7, 8}};
  EXPECT_EQ(ReadFileVersion(" /opt/vm/Vellumark"), "5.6.7.8");
}

}  // namespace
}  // namespace vel
