#pragma once
// What the installation run needs of whoever hosts it: a log, the download client, and
// word of how the run ended. The host decides what an end looks like (the wizard: page,
// captions, buttons). No window-framework types here.

#include <string>

namespace vel {

class HttpClient;

enum class RunEnd {
  Succeeded,  // the new release is in place and durable
  Failed      // the installation is as it was before the run (or will be at the next start)
};

class InstallHost {
 public:
  virtual ~InstallHost() = default;
  virtual void AddLog(const std::string& line) = 0;  // UTF-8, appended to the log
  // The download client; its progress callbacks are the host's (httpWorkBegin/httpWork).
  virtual HttpClient& Http() = 0;
  // Called once, when the run has reached its end.
  virtual void RunEnded(RunEnd end) = 0;
};

}  // namespace vel
