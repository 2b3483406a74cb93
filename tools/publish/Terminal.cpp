/*
 * Reads one secret line from the process's controlling terminal, so redirected standard input or
 * output does not matter. The descriptor is declared before the echo guard; destruction runs in
 * reverse, so the echo is restored while the descriptor is still open.
 */
#include "tools/publish/Terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace vel {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Echo comes back on every way out, also when reading fails.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    // Still echoes the line break, so that later output starts on a fresh line.
    quiet.c_lflag |= ECHONL;
    // Stays false when the change fails, and the destructor then restores nothing.
    active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

}  // namespace

std::optional<std::string> ReadSecretFromTerminal(const std::string& prompt) {
  Fd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (tty.get() < 0) return std::nullopt;
  if (::write(tty.get(), prompt.data(), prompt.size()) < 0) return std::nullopt;
  EchoOff quiet(tty.get());
  std::string line;
  char c;
  for (;;) {
    const ssize_t n = ::read(tty.get(), &c, 1);
    if (n < 0) return std::nullopt;
    // End of input finishes the line like a line break does, so it can give an empty string rather
    // than nullopt.
    if (n == 0 || c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace vel
