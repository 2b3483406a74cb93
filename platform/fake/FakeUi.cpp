/*
 * Stands in for the user: calls are recorded, and questions are answered from queues that the test
 * fills beforehand.
 */
#include "platform/fake/FakeUi.h"

#include <stdexcept>

namespace vel {

MsgResult FakeUi::MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                             MsgButtons buttons) {
  messages.push_back({text, caption, icon, buttons, false});
  // An Ok box takes nothing from answers, so the script lists replies to real questions only.
  if (buttons == MsgButtons::Ok) return MsgResult::Ok;
  if (answers.empty()) return MsgResult::No;
  MsgResult answer = answers.front();
  answers.pop_front();
  return answer;
}

void FakeUi::ShowMessage(const std::string& text, const std::string& caption) {
  messages.push_back({text, caption, MsgIcon::Information, MsgButtons::Ok, true});
}

void FakeUi::SetClipboardText(const std::string& text) {
  // Throws before recording, so clipboard holds only texts that were accepted.
  if (clipboardFails) throw std::runtime_error("Die Zwischenablage ist nicht verfügbar");
  clipboard.push_back(text);
}

bool FakeUi::AskProxyCredentials(const std::string& proxy, std::string& user, std::string& password) {
  proxyQuestions.push_back(proxy);
  // Cancelling leaves user and password unchanged, though the question is already recorded.
  if (proxyLogins.empty()) return false;
  user = proxyLogins.front().first;
  password = proxyLogins.front().second;
  proxyLogins.pop_front();
  return true;
}

}  // namespace vel
