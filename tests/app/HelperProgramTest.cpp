// The real `update` program in helper mode, run as a process without a display.
#include <gtest/gtest.h>
#include <filesystem>
#include <thread>

#include "tests/app/ProgramRun.h"
#include "tests/platform/TestFiles.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WaitFor;
using test::Outcome;
using test::RunUpdate;
using test::WriteFile;

TEST(HelperProgram, DeletesTheWatchFileThenStartsTheStartFile) {
  TempDir dir;
  // The blanks in both names check that each path arrives as one argument and survives the launch.
  const std::string watch = dir.File("uninstall data.bin");
  const std::string start = dir.File("after uninstall.sh");
  const std::string marker = dir.File("started");
  WriteFile(watch, "nobody holds this");
  // The script writes its own argument count to the marker, so the "0" expected below shows that
  // the start file is launched without arguments. The marker's path is in single quotes because
  // the shell reads it.
  WriteFile(start, "#!/bin/sh\nprintf '%s' \"$#\" > '" + marker + "'\n", 0755);

  const Outcome outcome = RunUpdate({"-uninstallHelper", watch, start}, dir);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(watch));
  // The start file runs as a process of its own and may still be working when `update` has ended,
  // hence the wait. The shell creates the marker before printf fills it, so existence alone would
  // let the test read an empty file.
  ASSERT_TRUE(WaitFor(
      [&] { return std::filesystem::exists(marker) && !ReadFileBytes(marker).empty(); }))
      << "start file was not started";
  EXPECT_EQ(ReadFileBytes(marker), "0");
  EXPECT_EQ(outcome.stderrText, "");
}

struct RefusalCase {
  const char* label;
  bool watchExists;
  bool startExists;
  int argumentCount;  // after the switch
  const char* message;
};

std::ostream& operator<<(std::ostream& os, const RefusalCase& c) { return os << c.label; }

class HelperProgramRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(HelperProgramRefusal, ReportsOnStandardErrorAndEndsWithZero) {
  TempDir dir;
  const RefusalCase& c = GetParam();
  const std::string watch = dir.File("watch"), start = dir.File("start.sh");
  if (c.watchExists) WriteFile(watch, "x");
  if (c.startExists) WriteFile(start, "#!/bin/sh\ntouch '" + dir.File("started") + "'\n", 0755);
  std::vector<std::string> args{"-uninstallHelper", watch, start};
  // Cuts the list to the switch plus argumentCount names: 0 leaves only the switch, 1 drops the
  // start file, 2 keeps both.
  args.resize(1 + c.argumentCount);

  const Outcome outcome = RunUpdate(args, dir);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_NE(outcome.stderrText.find(c.message), std::string::npos) << outcome.stderrText;
  // First and last occurrence being the same means that "found!" appears once. The check above has
  // already ruled out that it is missing altogether, when both searches would also agree.
  EXPECT_EQ(outcome.stderrText.find("found!"), outcome.stderrText.rfind("found!"))
      << "more than one message: " << outcome.stderrText;
  EXPECT_EQ(std::filesystem::exists(watch), c.watchExists) << "watch file touched";
  EXPECT_FALSE(std::filesystem::exists(dir.File("started")));
}

// In the last row both files exist on disk, so the refusal can only come from the argument that
// was not given.
INSTANTIATE_TEST_SUITE_P(
    Cases, HelperProgramRefusal,
    ::testing::Values(RefusalCase{"no arguments", false, false, 0, "No Watchfile found!"},
                      RefusalCase{"missing watch file", false, true, 2, "No Watchfile found!"},
                      RefusalCase{"missing start file", true, false, 2, "No Startfile found!"},
                      RefusalCase{"start file not given", true, true, 1, "No Startfile found!"}),
    vel::test::ByLabel());

}  // namespace
}  // namespace vel
