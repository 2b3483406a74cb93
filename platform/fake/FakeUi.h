#pragma once
// A UserInterface for tests: records every box, plain message and clipboard text, and
// answers Yes/No questions from a script. Install it with ScopedUi.

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/UserInterface.h"

namespace vel {

struct ShownMessage {
  std::string text;
  std::string caption;
  MsgIcon icon = MsgIcon::Information;
  MsgButtons buttons = MsgButtons::Ok;
  bool plain = false;  // shown by ShowMessage
};

class FakeUi : public UserInterface {
 public:
  // --- scripting ------------------------------------------------------------
  std::deque<MsgResult> answers;  // Yes/No questions take the front; empty: No
  bool clipboardFails = false;
  // Proxy logins take the front, one per question; empty: the user cancels.
  std::deque<std::pair<std::string, std::string>> proxyLogins;

  // --- what happened ------------------------------------------------------------
  std::vector<ShownMessage> messages;
  std::vector<std::string> clipboard;
  std::vector<std::string> proxyQuestions;  // the proxy named in each login question

  // --- UserInterface ---------------------------------------------------------------
  MsgResult MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                       MsgButtons buttons) override;
  // Recorded with plain set and the icon Information (a plain message has none).
  void ShowMessage(const std::string& text, const std::string& caption) override;
  // Throws std::runtime_error("Die Zwischenablage ist nicht verfügbar") when clipboardFails.
  void SetClipboardText(const std::string& text) override;
  bool AskProxyCredentials(const std::string& proxy, std::string& user, std::string& password) override;
};

}  // namespace vel
