/*
 * Pins down how the program's arguments are numbered, how a one-line command line is split into
 * them, and when they select the uninstall helper. Parameterised suites run tables of cases
 * through CommandLine, SelectsUninstallHelper and SplitCommandLine, and the last test chains all
 * three. Empty text matters throughout: an empty element in a ready-made argument list ends the
 * count, while a pair of quotes in a one-line command line leaves no element at all.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include "app/HelperMode.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

using Args = std::vector<std::string>;

struct CountCase {
  const char* label;
  Args argv;  // argv[0] included
  Args counted;
};

// GoogleTest finds this operator by the type's namespace and prints the label when a case fails;
// without it the report would show the struct's raw bytes.
std::ostream& operator<<(std::ostream& os, const CountCase& c) { return os << c.label; }

class Counting : public ::testing::TestWithParam<CountCase> {};

TEST_P(Counting, StopsAtTheFirstEmptyArgument) {
  const CommandLine cl(GetParam().argv);
  EXPECT_EQ(cl.Arguments(), GetParam().counted);
  EXPECT_EQ(cl.ParamCount(), static_cast<int>(GetParam().counted.size()));
  // Runs past the end of each table row on purpose: the longest has two counted arguments, so
  // numbers 3 to 5 must read as empty. For {"update", "a", "", "c", "d"} number 1 is "a" and
  // numbers 2 to 5 are "", so "c" and "d" cannot be reached by number either.
  for (int i = 1; i <= 5; ++i) {
    const std::string expected =
        i <= static_cast<int>(GetParam().counted.size()) ? GetParam().counted[i - 1] : "";
    EXPECT_EQ(cl.ParamStr(i), expected) << "argument " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Counting,
    ::testing::Values(
        CountCase{"no arguments", {"/usr/bin/update"}, {}},
        CountCase{"wizard start", {"update", "-enableUpdate", "/opt/v/vellumark"},
                  {"-enableUpdate", "/opt/v/vellumark"}},
        CountCase{"blanks stay inside an argument", {"update", "a b", " c\t"}, {"a b", " c\t"}},
        CountCase{"empty in the middle hides the rest", {"update", "a", "", "c", "d"}, {"a"}},
        CountCase{"empty first hides everything", {"update", "", "-uninstallHelper"}, {}},
        CountCase{"no program name at all", {}, {}}),
    vel::test::ByLabel());

TEST(CommandLine, ProgramFileAndOutOfRangeNumbers) {
  const char* argv[] = {"/usr/bin/update", "-enableUpdate", nullptr};
  const CommandLine cl(2, argv);
  EXPECT_EQ(cl.ParamStr(0), "/usr/bin/update");
  EXPECT_EQ(cl.ParamStr(1), "-enableUpdate");
  EXPECT_EQ(cl.ParamStr(2), "");
  EXPECT_EQ(cl.ParamStr(-1), "");
  // A count of 0 wins over the array's content: argv[0] is filled here, yet argument 0 must read
  // as empty.
  EXPECT_EQ(CommandLine(0, argv).ParamStr(0), "");
}

struct ModeCase {
  Args argv;
  bool helper;
};

class ModeChoice : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeChoice, OnlyTheExactSwitchSelectsTheHelper) {
  EXPECT_EQ(SelectsUninstallHelper(CommandLine(GetParam().argv)), GetParam().helper);
}

// The switch counts only as argument 1 and only in its exact spelling: other capitals, a trailing
// "X", a leading blank or a place behind "w" each leave the helper unselected. The second row
// shows that the choice does not depend on the two file names being there; RunUninstallHelper
// reports those itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModeChoice,
    ::testing::Values(ModeCase{{"update", "-uninstallHelper", "w", "s"}, true},
                      ModeCase{{"update", "-uninstallHelper"}, true},
                      ModeCase{{"update", "-UNINSTALLHELPER", "w", "s"}, false},
                      ModeCase{{"update", "-uninstallhelper"}, false},
                      ModeCase{{"update", "-uninstallHelperX"}, false},
                      ModeCase{{"update", " -uninstallHelper"}, false},
                      ModeCase{{"update", "w", "-uninstallHelper"}, false},
                      ModeCase{{"update", "-enableUpdate", "/opt/v/vellumark"}, false},
                      ModeCase{{"update"}, false}),
    [](const auto& info) {
      // ModeCase has no label, so the test name is built from the arguments after argv[0], joined
      // by "_". GoogleTest wants a unique, non-empty name per case, hence the fixed name for the
      // row that has no arguments.
      std::string n;
      for (std::size_t i = 1; i < info.param.argv.size(); ++i)
        n += (n.empty() ? "" : "_") + vel::test::SpeltName(info.param.argv[i]);
      return n.empty() ? std::string("no_arguments") : n;
    });

}  // namespace
}  // namespace vel

namespace vel {
namespace {

// The system's one-line command line (Windows) split into argument 0 and the arguments.
struct SplitCase {
  const char* label;
  const char* line;
  std::vector<std::string> args;
};

std::ostream& operator<<(std::ostream& os, const SplitCase& c) { return os << c.label; }

class Splitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Splitting, SplitsAsTheProgramReadsItsArguments) {
  EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().args);
}

// Quotes only switch blank-splitting off and on and are dropped from the text. A backslash is
// ordinary, so a\"b c" gives a\b c: the backslash stays, the quote opens, and the blank inside it
// is kept. That is also why a quoted folder may end in a backslash without swallowing the closing
// quote.
INSTANTIATE_TEST_SUITE_P(
    Cases, Splitting,
    ::testing::Values(
        SplitCase{"helper mode", "update.exe -uninstallHelper a.txt b.exe",
                  {"update.exe", "-uninstallHelper", "a.txt", "b.exe"}},
        SplitCase{"runs of blanks and control characters separate", "u \t\r\n a\x01\x1f b",
                  {"u", "a", "b"}},
        SplitCase{"quoted program path with blanks",
                  "\"C:\\Program Files\\update.exe\" -enableUpdate \"C:\\Programme\\Vellumark\\Vellumark.exe\"",
                  {"C:\\Program Files\\update.exe", "-enableUpdate", "C:\\Programme\\Vellumark\\Vellumark.exe"}},
        SplitCase{"quoted path ending in a backslash keeps it",
                  "u \"C:\\Programme\\\" next", {"u", "C:\\Programme\\", "next"}},
        SplitCase{"quotes join the text beside them", "u a\"b c\"d", {"u", "ab cd"}},
        SplitCase{"no escape before a quote", "u a\\\"b c\"", {"u", "a\\b c"}},
        SplitCase{"pair of quotes before the switch is skipped", "u \"\" -uninstallHelper w s",
                  {"u", "-uninstallHelper", "w", "s"}},
        SplitCase{"pair of quotes at an argument start is skipped", "u \"\"abc", {"u", "abc"}},
        SplitCase{"unclosed quote runs to the end", "u \"a b", {"u", "a b"}},
        SplitCase{"lone quote at the end is empty and ends the count", "u a \"", {"u", "a"}},
        SplitCase{"switch in capitals is an ordinary argument", "u -UNINSTALLHELPER",
                  {"u", "-UNINSTALLHELPER"}},
        SplitCase{"nothing", "", {}}),
    vel::test::ByLabel());

TEST(Splitting, FeedsTheModeChoiceLikeArgv) {
  // The pair of quotes vanishes in the split, so the switch becomes argument 1 and the two files 2
  // and 3. Had it stayed as an empty element, the count would have stopped at 0 and the helper
  // would not be chosen.
  const CommandLine cl(SplitCommandLine("update.exe \"\" -uninstallHelper \"C:\\a b\\w.txt\" s.exe"));
  EXPECT_TRUE(SelectsUninstallHelper(cl));
  EXPECT_EQ(cl.ParamStr(2), "C:\\a b\\w.txt");
  EXPECT_EQ(cl.ParamStr(3), "s.exe");
}

}  // namespace
}  // namespace vel
