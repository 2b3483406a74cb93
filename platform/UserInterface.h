#pragma once
// What the program shows the user outside its wizard window, beside Platform: message
// boxes, plain messages, the clipboard and the question for a proxy's login. The process holds one current UserInterface
// (see ui()): the system's own (Windows: MessageBoxW and the system clipboard; Linux:
// ConsoleUi until the wizard installs its Qt one), or a test's.

#include <string>

namespace vel {

enum class MsgIcon { Error, Question, Information };
enum class MsgButtons { Ok, YesNo };
enum class MsgResult { Ok, Yes, No };

class UserInterface {
 public:
  virtual ~UserInterface() = default;
  // A "\r" in a text starts a new line. Yes only when the user chose Yes; Ok for an OK box.
  virtual MsgResult MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                               MsgButtons buttons) = 0;
  // Text, no icon, one OK button, centred. The program passes its application title as
  // caption (ApplicationTitle in Platform.h).
  virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
  // Replaces the clipboard's text. Throws std::runtime_error when the clipboard cannot
  // be used.
  virtual void SetClipboardText(const std::string& text) = 0;
  // A proxy asks for a login: a dialog "Der Proxy <proxy> verlangt eine Anmeldung." with
  // the fields "Benutzername:" and "Kennwort:" (hidden) and the buttons OK and Abbrechen.
  // True with what was typed when the user chose OK. May be called from any thread:
  // a window shows it on its own thread while the caller waits. What was typed is the
  // caller's to keep in memory only; an implementation keeps no copy.
  virtual bool AskProxyCredentials(const std::string& proxy, std::string& user, std::string& password) = 0;
};

// The current user interface of the process.
UserInterface& ui();

// Installs u as the current user interface for the lifetime of this object.
class ScopedUi {
 public:
  explicit ScopedUi(UserInterface& u);
  ~ScopedUi();
  ScopedUi(const ScopedUi&) = delete;
  ScopedUi& operator=(const ScopedUi&) = delete;

 private:
  UserInterface* previous_;
};

// The standard-error stand-in for a process without a display: "<caption>: <text>" per
// message, "No" to every question and no to a proxy's login; the clipboard throws
// std::runtime_error.
UserInterface& ConsoleUi();

}  // namespace vel
