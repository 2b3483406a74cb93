/*
 * Spawns the crash child with its output sent to two temporary files, then reads them back once it
 * has ended. The constructor starts the process, Wait reaps it and fills in the result, and the
 * destructor kills a child not yet reaped and removes both files. A pid_ above zero marks a child
 * still to be reaped.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/TempDir.h"

extern char** environ;

namespace vel::test {

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The pid keeps test processes apart and the counter the names within one: the first child gets
// "-0.out" and "-1.err".
std::string OutputName(const char* kind) {
  static std::atomic<int> counter{0};
  return "/tmp/vel-crash-child-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter++) + "." + kind;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& args)
    : outFile_(OutputName("out")), errFile_(OutputName("err")) {
  std::vector<std::string> argv{VEL_CRASH_CHILD};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> p;
  // These pointers lead into argv's strings, so argv must stay unchanged until posix_spawn
  // returns.
  for (std::string& s : argv) p.push_back(s.data());
  p.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = posix_spawn(&pid_, p[0], &actions, nullptr, p.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) throw std::runtime_error("cannot start " + argv[0]);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::unlink(outFile_.c_str());
  ::unlink(errFile_.c_str());
}

void ChildProcess::Signal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

ChildEnd ChildProcess::Wait() {
  ChildEnd end;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
  }
  // Once reaped, the pid may be given to another process; -1 keeps Signal and the destructor from
  // hitting it.
  pid_ = -1;
  end.exited = WIFEXITED(status);
  end.code = end.exited ? WEXITSTATUS(status) : -1;
  end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  end.out = Slurp(outFile_);
  end.err = Slurp(errFile_);
  return end;
}

ChildEnd RunChild(const std::vector<std::string>& args) { return ChildProcess(args).Wait(); }

}  // namespace vel::test
