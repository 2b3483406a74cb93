/*
 * Parses small INI texts and compares what IniFile's readers give back: values by section and key,
 * a section's key names, and the lines and sections the parser passed over. Three parameterised
 * suites hold the rules as tables, one text to a row. The plain tests after them cover reading a
 * duplicate key through the list, the size limit of the key list and loading from disk. Each test
 * parses its own text, so no order of running is needed. Many lookups write a section's name in
 * another case than the text does, which checks case-blind matching along the way.
 */
#include <gtest/gtest.h>

#include "engine/IniFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

// An empty expected value stands for a key without a value as well as for a key or section that
// isn't there: "empty value" and "missing key" expect the same result, so this table can't tell
// the two apart.
struct ReadCase {
  const char* name;
  // A std::string rather than a pointer, because the long rows join their text at run time.
  std::string text;
  const char* section;
  const char* key;
  std::string value;
};

// GoogleTest prints a failing parameter through this operator and would otherwise show the
// struct's bytes. It has to stay in the struct's namespace, where argument-dependent lookup finds
// it.
std::ostream& operator<<(std::ostream& os, const ReadCase& c) { return os << c.name; }

class IniReadStringTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadStringTest, Reads) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(IniFile::Parse(c.text).ReadString(c.section, c.key), c.value);
}

// Longer than the 2047 characters a read returns. In the quoted row the quotes must go before the
// cut: cutting first would keep the opening quote and only 2046 of the v's.
const std::string kLong(3000, 'v');

// The rows for quotes belong together: one matching pair is taken off, so ""x"" gives "x" with its
// inner quotes, while a lone quote is no pair and stays. The first section of a name owns that
// name even when it is empty, so a key found only in a later [G] reads as missing. In "bytes kept"
// the literal is split before the e, since a hex escape would otherwise take that letter as one
// more digit.
INSTANTIATE_TEST_SUITE_P(
    Values, IniReadStringTest,
    ::testing::Values(
        ReadCase{"plain", "[General]\nCurrentVersion=1.4.0.2\n", "General", "CurrentVersion", "1.4.0.2"},
        ReadCase{"crlf", "[General]\r\nA=1\r\nB=2\r\n", "General", "A", "1"},
        ReadCase{"last line without end", "[General]\nA=1", "General", "A", "1"},
        ReadCase{"section any case", "[general]\nA=1\n", "GENERAL", "A", "1"},
        ReadCase{"key any case", "[G]\ncurrentversion=1\n", "G", "CurrentVersion", "1"},
        ReadCase{"blanks around name and value", "[G]\n \t A \t= \t x y \t\n", "G", "A", "x y"},
        ReadCase{"blanks inside brackets", "[ G ]\nA=1\n", "G", "A", "1"},
        ReadCase{"indented section", "  [G]\nA=1\n", "G", "A", "1"},
        ReadCase{"double quotes", "[G]\nA=\" x \"\n", "G", "A", " x "},
        ReadCase{"single quotes", "[G]\nA='x'\n", "G", "A", "x"},
        ReadCase{"one pair only", "[G]\nA=\"\"x\"\"\n", "G", "A", "\"x\""},
        ReadCase{"unmatched quotes stay", "[G]\nA=\"x'\n", "G", "A", "\"x'"},
        ReadCase{"lone quote stays", "[G]\nA=\"\n", "G", "A", "\""},
        ReadCase{"quotes inside stay", "[G]\nA=a\"b\"\n", "G", "A", "a\"b\""},
        ReadCase{"empty value", "[G]\nA=\n", "G", "A", ""},
        ReadCase{"first = splits", "[G]\nA=b=c\n", "G", "A", "b=c"},
        ReadCase{"semicolon inside a value", "[G]\nA=u;t\n", "G", "A", "u;t"},
        ReadCase{"comment line", "[G]\n;A=1\nA=2\n", "G", "A", "2"},
        ReadCase{"indented comment", "[G]\n  ;A=1\n", "G", "A", ""},
        ReadCase{"line without =", "[G]\nA\nB=1\n", "G", "B", "1"},
        ReadCase{"empty key name", "[G]\n=1\n", "G", "", ""},
        ReadCase{"before any section", "A=1\n[G]\n", "G", "A", ""},
        ReadCase{"header without ]", "[G]\n[H\nA=1\n", "G", "A", "1"},
        ReadCase{"missing section", "[G]\nA=1\n", "H", "A", ""},
        ReadCase{"missing key", "[G]\nA=1\n", "G", "B", ""},
        ReadCase{"key of another section", "[G]\nA=1\n[H]\nB=2\n", "G", "B", ""},
        ReadCase{"duplicate key: first wins", "[G]\nA=1\nA=2\n", "G", "A", "1"},
        ReadCase{"duplicate key other case", "[G]\nA=1\na=2\n", "G", "a", "1"},
        ReadCase{"later section of a name ignored", "[G]\nA=1\n[H]\n[g]\nB=2\n", "G", "B", ""},
        ReadCase{"first section's value kept", "[G]\nA=1\n[g]\nA=2\n", "G", "A", "1"},
        ReadCase{"only a later section has the key", "[G]\n[H]\nX=1\n[G]\nA=2\n", "G", "A", ""},
        ReadCase{"section after an ignored one", "[G]\n[G]\nA=1\n[H]\nB=2\n", "H", "B", "2"},
        ReadCase{"byte-order mark", "\xEF\xBB\xBF[G]\nA=1\n", "G", "A", "1"},
        ReadCase{"no html", "<html><body>[G]\nA=1</body></html>", "G", "A", ""},
        ReadCase{"bytes kept", "[G]\nA=Gr\xF6\xDF" "e\n", "G", "A", "Gr\xF6\xDF" "e"},
        ReadCase{"long value cut", "[G]\nA=" + kLong + "\n", "G", "A", kLong.substr(0, 2047)},
        ReadCase{"cut after quotes go", "[G]\nA=\"" + kLong + "\"\n", "G", "A", kLong.substr(0, 2047)}),
    vel::test::ByLabel());

struct SectionCase {
  const char* name;
  std::string text;
  std::vector<std::string> keys;  // of ReadSection("UpdateFiles")
};

std::ostream& operator<<(std::ostream& os, const SectionCase& c) { return os << c.name; }

class IniReadSectionTest : public ::testing::TestWithParam<SectionCase> {};

TEST_P(IniReadSectionTest, Lists) {
  const SectionCase& c = GetParam();
  IniFile ini = IniFile::Parse(c.text);
  EXPECT_EQ(ini.ReadSection("UPDATEFILES"), c.keys);
  // These lists are far below the size limit, and a missing section must not count as cut short
  // either.
  EXPECT_FALSE(ini.KeyListTruncated("UpdateFiles"));
}

// Names come in file order, 3, 1, 10, neither sorted nor merged. "A" and "a" are both listed
// although ReadString treats them as one key, so a list can be longer than the number of distinct
// values behind it.
INSTANTIATE_TEST_SUITE_P(
    Sections, IniReadSectionTest,
    ::testing::Values(
        SectionCase{"file order", "[UpdateFiles]\n3=c\n1=a\n10=j\n", {"3", "1", "10"}},
        SectionCase{"comments and lines without = left out", "[UpdateFiles]\n;2=x\nnoequals\n1=a\n", {"1"}},
        SectionCase{"a key twice is listed twice", "[UpdateFiles]\n1=a\n2=b\n1=again\n", {"1", "2", "1"}},
        SectionCase{"in its own case each time", "[UpdateFiles]\nA=a\na=b\n", {"A", "a"}},
        SectionCase{"a later section of the name adds nothing",
                    "[UpdateFiles]\n1=a\n[Other]\nz=1\n[updatefiles]\nB=b\n", {"1"}},
        SectionCase{"the first section counts even when empty", "[UpdateFiles]\n[UpdateFiles]\n1=a\n", {}},
        SectionCase{"missing", "[Other]\n1=a\n", {}}),
    vel::test::ByLabel());

// What the reading passes over in a section, for readers that must take a section whole.
struct PassedOverCase {
  const char* name;
  std::string text;
  // Given without its outer blanks: " u;t " is expected as "u;t". Only the first such line is
  // told, and empty means there was none.
  std::string ignoredLine;  // FirstIgnoredLine("UpdateFiles")
  // A second header is enough, even one with no keys under it.
  bool repeated;            // SectionRepeated("UpdateFiles")
};

std::ostream& operator<<(std::ostream& os, const PassedOverCase& c) { return os << c.name; }

class IniPassedOverTest : public ::testing::TestWithParam<PassedOverCase> {};

TEST_P(IniPassedOverTest, Tells) {
  const PassedOverCase& c = GetParam();
  const IniFile ini = IniFile::Parse(c.text);
  EXPECT_EQ(ini.FirstIgnoredLine("updatefiles"), c.ignoredLine);
  EXPECT_EQ(ini.SectionRepeated("UPDATEFILES"), c.repeated);
}

// Blank lines, comments and a key with an empty value ("3=") don't count as ignored. Lines under a
// later section of the same name don't either: there "ohne" leaves ignoredLine empty, and only the
// repeated flag tells of the loss.
INSTANTIATE_TEST_SUITE_P(
    Lines, IniPassedOverTest,
    ::testing::Values(
        PassedOverCase{"every line read", "[UpdateFiles]\r\n1=a\r\n\r\n \t \r\n;2=b\r\n  ; x\r\n3=\r\n", "", false},
        PassedOverCase{"the first line without =", "[UpdateFiles]\n1=a\n u;t \n2=b\nzweite\n", "u;t", false},
        PassedOverCase{"an empty key name", "[UpdateFiles]\n \t= u;t\n", "= u;t", false},
        PassedOverCase{"a header without ]", "[UpdateFiles]\n[Signature\n1=a\n", "[Signature", false},
        PassedOverCase{"in another section", "[General]\nohne\n[UpdateFiles]\n1=a\n[Other]\n=x\n", "", false},
        PassedOverCase{"before any section", "ohne\n=x\n[UpdateFiles]\n1=a\n", "", false},
        PassedOverCase{"a later section of the name", "[UpdateFiles]\n1=a\n[Other]\n[updatefiles]\n2=b\nohne\n", "",
                       true},
        PassedOverCase{"an empty later section of the name", "[UpdateFiles]\n1=a\n[ UpdateFiles ]\n", "", true},
        PassedOverCase{"only another section repeated", "[UpdateFiles]\n1=a\n[General]\n[General]\n", "", false},
        PassedOverCase{"missing", "[General]\nohne\n", "", false}),
    vel::test::ByLabel());

TEST(IniReadString, EachReadOfADuplicateKeyGivesItsFirstValue) {
  IniFile ini = IniFile::Parse("[UpdateFiles]\n1=first\n2=b\n1=second\n");
  std::vector<std::string> values;
  // The list holds 1, 2, 1, but a lookup goes by name and not by position, so "second" can't be
  // reached this way.
  for (const std::string& key : ini.ReadSection("UpdateFiles")) values.push_back(ini.ReadString("UpdateFiles", key));
  EXPECT_EQ(values, (std::vector<std::string>{"first", "b", "first"}));
}

TEST(IniReadSection, ListsOnlyNamesThatFitEntirely) {
  // Each name takes its length plus a terminator; 16 names of 1023 fill the list.
  std::string text = "[S]\n";
  std::vector<std::string> names;
  for (int i = 0; i < 16; ++i) {
    // 1021 letters and two that count make 1023, and keep the names distinct: i = 12 ends in "b2".
    std::string name = std::string(1021, 'k') + static_cast<char>('a' + i / 10) + static_cast<char>('0' + i % 10);
    names.push_back(name);
    text += name + "=v\n";
  }
  EXPECT_EQ(IniFile::Parse(text).ReadSection("S"), names);
  // One more name, even a short one, no longer fits.
  EXPECT_EQ(IniFile::Parse(text + "x=1\n").ReadSection("S"), names);
  // The first name one character longer: the last name no longer fits, nor does
  // a short one after it.
  std::string longer = "[S]\nk" + text.substr(4);
  std::vector<std::string> shorter(names.begin(), names.end() - 1);
  shorter[0] = "k" + shorter[0];
  // The limit is 16 x 1024 = 16384. The longer first name makes it 16385, so the last name is
  // dropped. That leaves 1023 places, where y with its terminator would fit, yet y is expected to
  // be missing too: the list ends at the first name that doesn't fit.
  EXPECT_EQ(IniFile::Parse(longer + "y=1\n").ReadSection("S"), shorter);
}

TEST(IniKeyListTruncated, TellsWhenNamesWereLeftOut) {
  std::string full = "[S]\n";
  for (int i = 0; i < 16; ++i) full += std::string(1023, static_cast<char>('a' + i)) + "=v\n";  // 16 x (1023 + 1): full
  // Exactly full is not truncated, and the key in [T] takes no room in the list of S.
  IniFile exact = IniFile::Parse(full + "[T]\nx=1\n");
  EXPECT_EQ(exact.ReadSection("S").size(), 16u);
  EXPECT_FALSE(exact.KeyListTruncated("S"));
  IniFile over = IniFile::Parse(full + "x=1\n");
  EXPECT_EQ(over.ReadSection("S").size(), 16u);
  EXPECT_TRUE(over.KeyListTruncated("s"));
  EXPECT_FALSE(over.KeyListTruncated("T")) << "another section";
  EXPECT_FALSE(over.KeyListTruncated("Missing"));
  // A later section of the same name is ignored, so it cannot overflow the list.
  EXPECT_FALSE(IniFile::Parse(full + "[s]\nx=1\n").KeyListTruncated("S"));
}

TEST(IniLoad, ReadsAFileAndAMissingFileIsEmpty) {
  test::TempDir dir;
  std::string path = dir.Write("a.ini", "[General]\r\nInfo=Hallo\r\n");
  EXPECT_EQ(IniFile::Load(path).ReadString("General", "Info"), "Hallo");
  // A missing file reads like a missing key, so the value alone doesn't tell a caller which it
  // was.
  EXPECT_EQ(IniFile::Load(dir.File("none.ini")).ReadString("General", "Info"), "");
}

}  // namespace
}  // namespace vel
