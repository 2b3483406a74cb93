#pragma once
// The window framework's part of the platform: message boxes, plain messages, clipboard.
// The Linux platform delegates to the installed backend; without one (no display)
// messages go to standard error and questions are answered "No".

#include <string>

#include "platform/Platform.h"

namespace vel {

class UiBackend {
 public:
  virtual ~UiBackend() = default;
  virtual MsgResult MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                               MsgButtons buttons) = 0;
  virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
  virtual void SetClipboardText(const std::string& text) = 0;
};

// Installs the backend the Linux platform delegates to (nullptr: back to standard error).
// The caller keeps ownership and keeps it alive while installed.
void SetUiBackend(UiBackend* backend);

// The standard-error stand-in used while no backend is installed: "<caption>: <text>" per
// message, "No" to every question; the clipboard throws std::runtime_error.
UiBackend& ConsoleUi();

}  // namespace vel
