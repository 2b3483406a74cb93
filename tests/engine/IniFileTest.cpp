#include <gtest/gtest.h>

#include "engine/IniFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

struct ReadCase {
  const char* name;
  std::string text;
  const char* section;
  const char* key;
  std::string value;
};

std::ostream& operator<<(std::ostream& os, const ReadCase& c) { return os << c.name; }

class IniReadStringTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadStringTest, Reads) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(IniFile::Parse(c.text).ReadString(c.section, c.key), c.value);
}

const std::string kLong(3000, 'v');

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
        ReadCase{"section twice is one", "[G]\nA=1\n[H]\n[g]\nB=2\n", "G", "B", "2"},
        ReadCase{"byte-order mark", "\xEF\xBB\xBF[G]\nA=1\n", "G", "A", "1"},
        ReadCase{"no html", "<html><body>[G]\nA=1</body></html>", "G", "A", ""},
        ReadCase{"bytes kept", "[G]\nA=Gr\xF6\xDF" "e\n", "G", "A", "Gr\xF6\xDF" "e"},
        ReadCase{"long value cut", "[G]\nA=" + kLong + "\n", "G", "A", kLong.substr(0, 2047)},
        ReadCase{"cut after quotes go", "[G]\nA=\"" + kLong + "\"\n", "G", "A", kLong.substr(0, 2047)}),
    vel::test::ByLabel());

TEST(IniReadSection, KeyNamesInFileOrderOnceEach) {
  IniFile ini = IniFile::Parse(
      "[UpdateFiles]\n3=c\n1=a\n;2=x\nnoequals\n10=j\n1=again\n[Other]\nz=1\n[updatefiles]\nB=b\n");
  EXPECT_EQ(ini.ReadSection("UPDATEFILES"), (std::vector<std::string>{"3", "1", "10", "B"}));
  EXPECT_TRUE(ini.ReadSection("Missing").empty());
}

TEST(IniReadSection, ListsOnlyNamesThatFitEntirely) {
  // Each name takes its length plus a terminator; 16 names of 1023 fill the list.
  std::string text = "[S]\n";
  std::vector<std::string> names;
  for (int i = 0; i < 16; ++i) {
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
  EXPECT_EQ(IniFile::Parse(longer + "y=1\n").ReadSection("S"), shorter);
}

TEST(IniLoad, ReadsAFileAndAMissingFileIsEmpty) {
  test::TempDir dir;
  std::string path = dir.Write("a.ini", "[General]\r\nInfo=Hallo\r\n");
  EXPECT_EQ(IniFile::Load(path).ReadString("General", "Info"), "Hallo");
  EXPECT_EQ(IniFile::Load(dir.File("none.ini")).ReadString("General", "Info"), "");
}

}  // namespace
}  // namespace vel
