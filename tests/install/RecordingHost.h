#pragma once
// An InstallHost that records what the run reports.

#include <optional>
#include <string>
#include <vector>

#include "install/InstallHost.h"

namespace vel::test {

class RecordingHost : public InstallHost {
 public:
  std::vector<std::string> log;
  std::vector<RunEnd> ends;  // every end reported; a run reports exactly one
  std::size_t logLinesAtEnd = 0;
  std::vector<RunProgress> progress;  // every report of where the run stands

  void AddLog(const std::string& line) override { log.push_back(line); }
  void RunEnded(RunEnd end) override {
    ends.push_back(end);
    logLinesAtEnd = log.size();
  }

  void Progress(const RunProgress& p) override { progress.push_back(p); }

  bool Succeeded() const { return ends == std::vector<RunEnd>{RunEnd::Succeeded}; }
  bool Failed() const { return ends == std::vector<RunEnd>{RunEnd::Failed}; }
};

}  // namespace vel::test
