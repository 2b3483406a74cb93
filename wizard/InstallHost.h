#pragma once
// What the installation run needs of the window that hosts it. The wizard form
// implements it; tests fake it. No window-framework types here.

#include <string>

namespace vel {

class HttpClient;

class InstallHost {
 public:
  virtual ~InstallHost() = default;
  virtual void AddLog(const std::string& line) = 0;  // UTF-8, appended to the log
  virtual void ShowPage(const std::string& name) = 0;
  virtual void SetNextEnabled(bool enabled) = 0;
  virtual void SetNextCaption(const std::string& caption) = 0;
  virtual void SetCopyLogVisible(bool visible) = 0;
  // The download client; its progress callbacks are the host's (httpWorkBegin/httpWork).
  virtual HttpClient& Http() = 0;
};

}  // namespace vel
