#pragma once
// An InstallHost that records what the run shows, with a real download client.

#include <string>
#include <vector>

#include "engine/HttpClient.h"
#include "wizard/InstallHost.h"

namespace vel::test {

class RecordingHost : public InstallHost {
 public:
  // The state the wizard leaves when it starts the run: page "step2", Next disabled,
  // the copy-log button shown.
  std::vector<std::string> log;
  std::string page = "step2";
  bool nextEnabled = false;
  std::string nextCaption = "Weiter >";
  bool copyLogVisible = true;
  HttpClient http{HttpOptions{true, 14}};

  void AddLog(const std::string& line) override { log.push_back(line); }
  void ShowPage(const std::string& name) override { page = name; }
  void SetNextEnabled(bool enabled) override { nextEnabled = enabled; }
  void SetNextCaption(const std::string& caption) override { nextCaption = caption; }
  void SetCopyLogVisible(bool visible) override { copyLogVisible = visible; }
  HttpClient& Http() override { return http; }
};

}  // namespace vel::test
