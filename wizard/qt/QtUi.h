#pragma once
// The user interface (UserInterface.h) of the Qt wizard: message boxes, plain messages,
// clipboard and the proxy login dialog with Qt Widgets. The application object is created on the first call
// that needs it.

#include <memory>
#include <optional>
#include <string>

#include "platform/UserInterface.h"

class QDialog;
class QMessageBox;
class QWidget;

namespace vel {

class QtUi : public UserInterface {
 public:
  // programName: what the application object is told as argument 0.
  explicit QtUi(std::string programName) : programName_(std::move(programName)) {}

  // "\r" in texts starts a new line; buttons are German ("Ja"/"Nein", "OK").
  MsgResult MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                       MsgButtons buttons) override;
  // Text, no icon, one OK button, centred on the screen.
  void ShowMessage(const std::string& text, const std::string& caption) override;
  void SetClipboardText(const std::string& text) override;
  // A dialog "Proxy-Anmeldung" on the application's thread: a call from
  // another thread waits there until it is answered.
  bool AskProxyCredentials(const std::string& proxy, std::string& user, std::string& password) override;

 private:
  std::string programName_;
};

// The box MessageBox shows (no icon for plain messages); exposed so that it can be
// inspected and pictured without running it.
std::unique_ptr<QMessageBox> BuildMessageBox(const std::string& text, const std::string& caption,
                                             std::optional<MsgIcon> icon, MsgButtons buttons,
                                             QWidget* parent);

// The dialog AskProxyCredentials shows, unshown; exposed so that it can be inspected and
// filled in without running it. Its two line edits are named "user" and "password".
std::unique_ptr<QDialog> BuildProxyLoginDialog(const std::string& proxy, QWidget* parent);

// True when a window can be tried: a Qt platform is named (QT_QPA_PLATFORM), or an X11
// or Wayland display is set. Opens nothing.
bool DisplayConfigured();

// Creates the application object unless one exists. Should the display fail to open
// even so, prints kDisplayFailedMessage to standard error and ends the process with
// code 0. Qt is given only the program name, never the program's arguments.
void EnsureApplication(const std::string& programName);

// What standard error shows when no window can be shown.
extern const char* const kNoDisplayMessage;
extern const char* const kDisplayFailedMessage;

}  // namespace vel
