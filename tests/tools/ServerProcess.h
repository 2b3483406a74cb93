#pragma once
// The real update-server program as a child process on a free loopback port, with its
// request log collected as it is written (a full pipe would stall the server).

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vel::testing {

class ServerProcess {
 public:
  // Starts program on folder with --listen 127.0.0.1:0 and waits for its start-up line.
  ServerProcess(const std::string& program, const std::string& folder);
  ~ServerProcess();  // SIGKILL when still running
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // Every line written so far.
  std::vector<std::string> Lines();
  // Waits until a line containing text has been written; false after timeoutMs.
  bool WaitForLine(const std::string& text, int timeoutMs);
  // Sends sig and waits; the exit code, or -1 when it did not end within timeoutMs.
  int StopWith(int sig, int timeoutMs);
  // Peak resident memory (VmHWM) in KiB.
  long PeakRssKiB() const;
  bool Running();

 private:
  void ReadOutput(int fd);

  pid_t pid_ = -1;
  int port_ = 0;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool closed_ = false;
  int exitCode_ = -1;
  bool exited_ = false;
};

}  // namespace vel::testing
