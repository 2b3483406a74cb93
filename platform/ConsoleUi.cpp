// The user interface of a process without a display: standard error. Plain C stdio, so
// that it serves every system.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/UserInterface.h"

namespace vel {

namespace {

// Message texts break lines with "\r" (or "\r\n"); a terminal wants "\n".
std::string TerminalLines(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

class ConsoleBackend : public UserInterface {
 public:
  MsgResult MessageBox(const std::string& text, const std::string& caption, MsgIcon,
                       MsgButtons buttons) override {
    Write(text, caption);
    return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
  }
  void ShowMessage(const std::string& text, const std::string& caption) override {
    Write(text, caption);
  }
  void SetClipboardText(const std::string&) override {
    throw std::runtime_error("Die Zwischenablage ist nicht verfügbar");
  }
  // Nobody to type a password at a terminal the program does not own.
  bool AskProxyCredentials(const std::string&, std::string&, std::string&) override { return false; }

 private:
  static void Write(const std::string& text, const std::string& caption) {
    const std::string line = caption + ": " + TerminalLines(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
};

}  // namespace

UserInterface& ConsoleUi() {
  static ConsoleBackend backend;
  return backend;
}

}  // namespace vel
