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

}  // namespace vel
