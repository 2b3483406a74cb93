/*
 * Decides whether pkexec can start a given program as root with a window, and starts it from a
 * process detached from the caller. StartElevated repeats the CanElevate check, completes the
 * environment and then forks twice: the middle process waits for pkexec, while the caller waits
 * only until the exec has succeeded or failed. That outcome travels over a close-on-exec pipe, so
 * the order in which its ends are closed matters. The tool's paths sit in one process-wide object,
 * but the checks take the tool as a parameter.
 */
#include "platform/posix/Elevation.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "platform/ErrorText.h"
#include "platform/posix/UniqueFd.h"

extern char** environ;

namespace vel {

namespace {

// Built on first use and handed out by reference, so a replacement made through UseElevationTool
// also shows through references obtained earlier.
ElevationTool& Tool() {
  static ElevationTool tool;
  return tool;
}

FileResult Failed(int error) { return FileResult::Failed(error, GermanErrorText(error)); }

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  // Text of whitespace alone ends here; substr would throw with first at npos.
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The values of every <annotate key="key">value</annotate> in text.
std::vector<std::string> Annotations(const std::string& text, const std::string& key) {
  std::vector<std::string> values;
  // The closing quote is part of the search, so a key that merely begins with this one does not
  // match.
  const std::string opening = "<annotate key=\"" + key + "\"";
  for (std::size_t at = text.find(opening); at != std::string::npos;
       at = text.find(opening, at + 1)) {
    // For <annotate key="k"> true </annotate>, start is the '>' of the opening tag and end the '<'
    // of the closing one, which leaves "true" after trimming.
    const std::size_t start = text.find('>', at + opening.size());
    if (start == std::string::npos) break;
    const std::size_t end = text.find('<', start + 1);
    if (end == std::string::npos) break;
    values.push_back(Trimmed(text.substr(start + 1, end - start - 1)));
  }
  return values;
}

std::string Variable(const std::vector<std::string>& environment, const std::string& name) {
  // With the '=' included, DISPLAY does not match an entry such as DISPLAY_NAME=x. The first match
  // wins, and an unset variable looks the same as an empty one.
  const std::string prefix = name + "=";
  for (const std::string& entry : environment)
    if (entry.compare(0, prefix.size(), prefix) == 0) return entry.substr(prefix.size());
  return {};
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  // Links are followed, so the target is judged. The regular-file test matters because X_OK also
  // holds for a directory that may be searched.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string ReadAction(const std::string& path) {
  struct stat st {};
  // Only a plain file of a sensible size is read: the folder is the system's, but
  // nothing here should wait on a pipe.
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (1 << 20)) return {};
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Closes every descriptor from first on, keeping none; only async-signal-safe calls,
// for a child of a process with threads.
void CloseFrom(int first, long limit) {
#ifdef SYS_close_range
  // Where the kernel refuses this call, the loop below closes the descriptors one by one up to
  // limit.
  if (syscall(SYS_close_range, static_cast<unsigned>(first), ~0u, 0u) == 0) return;
#endif
  for (long fd = first; fd < limit; ++fd) close(static_cast<int>(fd));
}

}  // namespace

const ElevationTool& CurrentElevationTool() { return Tool(); }

#ifdef VEL_ELEVATION_TEST_HOOK
void UseElevationTool(ElevationTool tool) { Tool() = std::move(tool); }
#endif

bool ActionAllowsProgram(const std::string& actionText, const std::string& program) {
  bool names = false;
  for (const std::string& path : Annotations(actionText, "org.freedesktop.policykit.exec.path"))
    names = names || path == program;
  bool gui = false;
  for (const std::string& allow :
       Annotations(actionText, "org.freedesktop.policykit.exec.allow_gui"))
    gui = gui || allow == "true";
  return names && gui;
}

bool CanElevate(const ElevationTool& tool, const std::string& program,
                const std::vector<std::string>& environment) {
  if (program.empty() || program[0] != '/' || Variable(environment, "DISPLAY").empty())
    return false;
  if (!IsExecutableFile(tool.pkexec)) return false;
  return ActionAllowsProgram(ReadAction(tool.actions + "/" + kPolkitActionFile), program);
}

std::vector<std::string> ElevationEnvironment(std::vector<std::string> environment,
                                              const std::string& home) {
  if (!Variable(environment, "XAUTHORITY").empty() || home.empty()) return environment;
  const std::string cookie = home + (home.back() == '/' ? "" : "/") + ".Xauthority";
  struct stat st {};
  if (stat(cookie.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return environment;
  std::vector<std::string> result;
  // An entry with an empty value counts as unset above and may still be present; it is dropped so
  // that the new one stands alone. 11 is the length of "XAUTHORITY=".
  for (std::string& entry : environment)
    if (entry.compare(0, 11, "XAUTHORITY=") != 0) result.push_back(std::move(entry));
  result.push_back("XAUTHORITY=" + cookie);
  return result;
}

std::vector<std::string> ProcessEnvironment() {
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) environment.emplace_back(*entry);
  return environment;
}

FileResult StartElevated(const ElevationTool& tool, const std::string& program,
                         const std::vector<std::string>& args) {
  std::vector<std::string> environment = ProcessEnvironment();
  if (!CanElevate(tool, program, environment)) return Failed(ENOENT);
  const std::string home = Variable(environment, "HOME");
  environment = ElevationEnvironment(std::move(environment), home);

  // Everything the children need is made before fork: after it, only async-signal-safe
  // calls (this process has threads).
  std::vector<std::string> argv{tool.pkexec, program};
  argv.insert(argv.end(), args.begin(), args.end());
  // These arrays point into the strings of argv and environment, so neither vector may change
  // before the fork. execve needs the closing null pointers.
  std::vector<char*> argp, envp;
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  // sysconf gives -1 when there is no fixed limit; 1024 then bounds the loop in CloseFrom.
  const long limit = sysconf(_SC_OPEN_MAX) > 0 ? sysconf(_SC_OPEN_MAX) : 1024;

  // The exec's error comes back through this pipe; its end of file says pkexec runs.
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return Failed(errno);
  UniqueFd reader(ends[0]), writer(ends[1]);

  const pid_t middle = fork();
  if (middle < 0) return Failed(errno);
  if (middle == 0) {
    // Blocked and ignored signals survive both fork and exec, so pkexec would otherwise inherit
    // this process's mask and an ignored SIGPIPE.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    setsid();
    // Nothing of this process stays open in pkexec's parent but the pipe, moved to 3.
    if (writer.get() != 3) {
      if (dup2(writer.get(), 3) < 0) _exit(127);
      // dup2 does not carry the close-on-exec flag over. Without it pkexec would keep the write
      // end open and the caller's read would not end when the exec succeeds.
      fcntl(3, F_SETFD, FD_CLOEXEC);
    }
    CloseFrom(4, limit);
    const pid_t pkexec = fork();
    if (pkexec == 0) {
      execve(argp[0], argp.data(), envp.data());
      // Reached only when execve failed; the error number goes to the caller as the raw bytes of
      // an int.
      const int error = errno;
      (void)!write(3, &error, sizeof error);
      _exit(127);
    }
    if (pkexec < 0) {
      const int error = errno;
      (void)!write(3, &error, sizeof error);
      _exit(127);
    }
    // The middle process must give up its copy too, or the caller would wait until the elevated
    // program ends.
    close(3);
    int status;
    while (waitpid(pkexec, &status, 0) < 0 && errno == EINTR) {
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
  }
  // The caller's own write end has to go before the read, which could otherwise never see end of
  // file.
  writer.reset();
  int error = 0;
  ssize_t got;
  while ((got = read(reader.get(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  // The middle process lives as long as the elevated program; it is reaped aside.
  std::thread([middle] {
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  // A missing interpreter or similar exec failure delivers a whole int, for example ENOENT; a
  // successful exec closes the pipe and got is 0.
  if (got == static_cast<ssize_t>(sizeof error) && error != 0) return Failed(error);
  return {};
}

}  // namespace vel
