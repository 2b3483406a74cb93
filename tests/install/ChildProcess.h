#pragma once
// The crash child (install_crash_child) run as a real process, its standard output and
// error kept, and how it ended.

#include <sys/types.h>

#include <string>
#include <vector>

namespace vel::test {

struct ChildEnd {
  bool exited = false;  // ended by exit (code) rather than by a signal
  int code = -1;
  int signal = 0;
  std::string out;
  std::string err;
};

class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& args);
  ~ChildProcess();  // kills a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  ChildEnd Wait();
  // Sends the child a signal (it keeps running unless the signal ends it).
  void Signal(int signal);

 private:
  pid_t pid_ = -1;
  std::string outFile_;
  std::string errFile_;
};

// Starts the child and waits for its end.
ChildEnd RunChild(const std::vector<std::string>& args);

}  // namespace vel::test
