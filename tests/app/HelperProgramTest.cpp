// The real `update` program in helper mode, run as a process without a display.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/platform/TestFiles.h"

extern char** environ;

namespace vel {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WaitFor;
using test::WriteFile;

struct Outcome {
  int exitCode = -1;  // -1: did not end in time (killed) or did not exit normally
  std::string stderrText;
};

// Runs the program with no display in its environment, standard error into a file.
Outcome RunUpdate(const std::vector<std::string>& args, const TempDir& dir) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") ||
        entry.starts_with("QT_QPA_PLATFORM="))
      continue;
    env.push_back(entry);
  }
  std::vector<std::string> argv{VEL_UPDATE_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  auto pointers = [](std::vector<std::string>& v) {
    std::vector<char*> p;
    for (std::string& s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
  };
  std::vector<char*> argp = pointers(argv), envp = pointers(env);

  const std::string errFile = dir.File("stderr.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int err = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Outcome outcome;
  if (err != 0) {
    ADD_FAILURE() << "cannot start " << argp[0] << ": " << std::strerror(err);
    return outcome;
  }
  int status = 0;
  const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                             std::chrono::seconds(30));
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the program did not end";
  } else if (WIFEXITED(status)) {
    outcome.exitCode = WEXITSTATUS(status);
  }
  outcome.stderrText = ReadFileBytes(errFile);
  return outcome;
}

TEST(HelperProgram, DeletesTheWatchFileThenStartsTheStartFile) {
  TempDir dir;
  const std::string watch = dir.File("uninstall data.bin");
  const std::string start = dir.File("after uninstall.sh");
  const std::string marker = dir.File("started");
  WriteFile(watch, "nobody holds this");
  WriteFile(start, "#!/bin/sh\nprintf '%s' \"$#\" > '" + marker + "'\n", 0755);

  const Outcome outcome = RunUpdate({"-uninstallHelper", watch, start}, dir);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(watch));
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
  args.resize(1 + c.argumentCount);

  const Outcome outcome = RunUpdate(args, dir);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_NE(outcome.stderrText.find(c.message), std::string::npos) << outcome.stderrText;
  EXPECT_EQ(outcome.stderrText.find("found!"), outcome.stderrText.rfind("found!"))
      << "more than one message: " << outcome.stderrText;
  EXPECT_EQ(std::filesystem::exists(watch), c.watchExists) << "watch file touched";
  EXPECT_FALSE(std::filesystem::exists(dir.File("started")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HelperProgramRefusal,
    ::testing::Values(RefusalCase{"no arguments", false, false, 0, "No Watchfile found!"},
                      RefusalCase{"missing watch file", false, true, 2, "No Watchfile found!"},
                      RefusalCase{"missing start file", true, false, 2, "No Startfile found!"},
                      RefusalCase{"start file not given", true, true, 1, "No Startfile found!"}));

}  // namespace
}  // namespace vel
