/*
 * Starts programs directly through posix_spawn, never through a shell, so arguments need no
 * quoting. The two desktop calls choose what to start and pass it to SpawnDetached, which returns
 * once the child is started and leaves the waiting to a detached thread. Success therefore means
 * started, not that the program did its work.
 */
#include "platform/posix/ProcessLaunch.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace vel {

namespace {

// RAII around the spawn attributes: a fresh session, default signal handling and an
// empty signal mask, so the child does not inherit what the GUI toolkit set up.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                         POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  // A copy would destroy the same attributes twice.
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

int SpawnDetached(const std::string& program, const std::vector<std::string>& argv,
                  bool searchPath) {
  std::vector<char*> args;
  // The pointers borrow from argv, which outlives the spawn call; the cast only satisfies its
  // signature.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  SpawnAttributes attributes;
  pid_t pid = 0;
  int err = searchPath
                ? posix_spawnp(&pid, program.c_str(), nullptr, attributes.get(), args.data(), environ)
                : posix_spawn(&pid, program.c_str(), nullptr, attributes.get(), args.data(), environ);
  // posix_spawn returns its error number rather than setting errno. Without a child there is
  // nothing to reap.
  if (err != 0) return err;
  std::thread([pid] {
    // A signal may interrupt the wait; giving up then would leave a zombie.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}

bool OpenWithDesktop(const std::string& fileOrUrl) {
  if (IsExecutableFile(fileOrUrl)) {
    int err = SpawnDetached(fileOrUrl, {fileOrUrl}, false);
    // ENOEXEC, as for an executable script without a "#!" line, falls through to xdg-open; any
    // other result is final.
    if (err != ENOEXEC) return err == 0;
  }
  // xdg-open would take a leading '-' for an option of its own.
  const std::string arg = fileOrUrl.starts_with('-') ? "./" + fileOrUrl : fileOrUrl;
  return SpawnDetached("xdg-open", {"xdg-open", arg}, true) == 0;
}

bool OpenUrlWithDesktop(const std::string& url) {
  // Unlike OpenWithDesktop, this does not look for an executable file of that name.
  return SpawnDetached("xdg-open", {"xdg-open", url}, true) == 0;
}

}  // namespace vel
