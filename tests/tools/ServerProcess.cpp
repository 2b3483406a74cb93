/*
 * Runs a server program as a child whose standard output goes into a pipe. A reader thread splits
 * that output into lines_, guarded by mutex_, and signals changed_; the constructor waits on those
 * lines to learn the port the server got. Exit is noticed only through Running, which StopWith
 * polls and the destructor uses before joining the reader.
 */
#include "tests/tools/ServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <regex>
#include <stdexcept>

namespace vel::testing {

ServerProcess::ServerProcess(const std::string& program, const std::string& folder) {
  int fds[2];
  // Close-on-exec removes both pipe ends from the started program; the copy that dup2 puts on
  // standard output does not inherit the flag and stays open.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(fds[1], STDOUT_FILENO);
    execl(program.c_str(), program.c_str(), "--listen", "127.0.0.1:0", folder.c_str(),
          static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process.
    _exit(127);
  }
  // While the parent held a write end, the reader would never see end of file and the join in the
  // destructor would not return.
  close(fds[1]);
  reader_ = std::thread([this, fd = fds[0]] { ReadOutput(fd); });
  if (!WaitForLine("update-server: serving", 10000))
    throw std::runtime_error("update-server did not start");
  static const std::regex kStart("at http://127\\.0\\.0\\.1:([0-9]+)/");
  for (const std::string& line : Lines()) {
    std::smatch m;
    if (std::regex_search(line, m, kStart)) port_ = std::stoi(m[1]);
  }
  if (port_ <= 0) throw std::runtime_error("update-server did not name its port");
}

ServerProcess::~ServerProcess() {
  // The child has to end first: the reader thread returns only once the pipe's write end is
  // closed.
  if (Running()) StopWith(SIGKILL, 10000);
  if (reader_.joinable()) reader_.join();
}

void ServerProcess::ReadOutput(int fd) {
  std::string pending;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(pending.substr(0, nl));
      pending.erase(0, nl + 1);
      changed_.notify_all();
    }
  }
  close(fd);
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

std::vector<std::string> ServerProcess::Lines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool ServerProcess::WaitForLine(const std::string& text, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto found = [&] {
    return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  };
  // The end of output also wakes the waiter, so a server that dies early is reported at once and
  // not after the full timeout.
  changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                    [&] { return found() || closed_; });
  return found();
}

bool ServerProcess::Running() {
  if (exited_) return false;
  int status = 0;
  // A successful waitpid reaps the child and works only once, so the result is stored. Death by
  // signal becomes 128 plus its number, for example 137 for SIGKILL.
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    exited_ = true;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

int ServerProcess::StopWith(int sig, int timeoutMs) {
  if (!Running()) return exitCode_;
  kill(pid_, sig);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Running()) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exitCode_;
}

long ServerProcess::PeakRssKiB() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  // Reached when the process has been reaped or no longer has a VmHWM line, so the peak must be
  // read while the server runs.
  return -1;
}

}  // namespace vel::testing
