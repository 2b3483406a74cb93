/*
 * Starts a program with posix_spawn, waits for it to end and returns its exit code and output.
 * RunUpdate only fills in the program's path; RunUpdateProgram does the work. Output goes to files
 * in the caller's folder rather than through pipes, so a talkative child cannot block on a full
 * pipe while the test waits.
 */
#include "tests/app/ProgramRun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstring>

#include "tests/platform/TestFiles.h"

extern char** environ;

namespace vel::test {

Outcome RunUpdate(const std::vector<std::string>& args, const TempDir& dir,
                  const std::vector<std::string>& extraEnv) {
  return RunUpdateProgram(VEL_UPDATE_PROGRAM, args, dir, extraEnv);
}

Outcome RunUpdateProgram(const std::string& program, const std::vector<std::string>& args, const TempDir& dir,
                         const std::vector<std::string>& extraEnv) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // Display settings of the machine running the tests are left out, so the result is the same on
    // a desktop and on a build server. extraEnv is added after this filter and may therefore set
    // them again.
    if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") ||
        entry.starts_with("QT_QPA_PLATFORM="))
      continue;
    env.push_back(entry);
  }
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  // The pointers lead into the strings themselves, so argv and env must not change until the spawn
  // is done. Both arrays need the closing null pointer.
  auto pointers = [](std::vector<std::string>& v) {
    std::vector<char*> p;
    for (std::string& s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
  };
  std::vector<char*> argp = pointers(argv), envp = pointers(env);

  const std::string outFile = dir.File("stdout.txt");
  const std::string errFile = dir.File("stderr.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so program has to be a usable path.
  const int err = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Outcome outcome;
  if (err != 0) {
    ADD_FAILURE() << "cannot start " << argp[0] << ": " << std::strerror(err);
    return outcome;
  }
  int status = 0;
  // WNOHANG returns 0 while the child runs, so the condition holds only once it has been
  // collected.
  const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                             std::chrono::seconds(30));
  if (!ended) {
    kill(pid, SIGKILL);
    // Collects the killed child, which would otherwise remain as a zombie; exitCode stays -1.
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the program did not end";
  } else if (WIFEXITED(status)) {
    outcome.exitCode = WEXITSTATUS(status);
  }
  outcome.stdoutText = ReadFileBytes(outFile);
  outcome.stderrText = ReadFileBytes(errFile);
  return outcome;
}

}  // namespace vel::test
