// ui() is whatever was installed last, and without one the standard-error stand-in.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/Platform.h"
#include "platform/UserInterface.h"

namespace vel {
namespace {

// Writes each call as one line of text, fields joined by '|', into a single list, so that one
// comparison covers the arguments and also the order across the methods.
class RecordingUi : public ::vel::UserInterface {
 public:
  MsgResult MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                       MsgButtons buttons) override {
    calls.push_back("box|" + text + "|" + caption + "|" + std::to_string(static_cast<int>(icon)) +
                    "|" + std::to_string(static_cast<int>(buttons)));
    return MsgResult::Yes;
  }
  void ShowMessage(const std::string& text, const std::string& caption) override {
    calls.push_back("plain|" + text + "|" + caption);
  }
  void SetClipboardText(const std::string& text) override { calls.push_back("clip|" + text); }
  bool AskProxyCredentials(const std::string& proxy, std::string& user, std::string& password) override {
    calls.push_back("login|" + proxy);
    user = "anna";
    password = "geheim";
    return true;
  }

  std::vector<std::string> calls;
};

// Named after what it tests, the process's user interface.
class UserInterface : public ::testing::Test {};

TEST_F(UserInterface, DelegatesToTheInstalledBackend) {
  // Declared outside the inner block because it has to outlive ScopedUi, and its calls are read
  // after the backend is uninstalled.
  RecordingUi recording;
  {
    ScopedUi installed(recording);
    EXPECT_EQ(ui().MessageBox("Weiter?", "Auto Update", MsgIcon::Question, MsgButtons::YesNo),
              MsgResult::Yes);
    ui().ShowMessage("No Watchfile found!", "update");
    ui().SetClipboardText("log");
    std::string user, password;
    EXPECT_TRUE(ui().AskProxyCredentials("proxy:3128", user, password));
    EXPECT_EQ(user + ":" + password, "anna:geheim");
  }
  // The two numbers are enum values cast to int: Question is 1 and YesNo is 1, so renumbering
  // either enum changes this text.
  EXPECT_EQ(recording.calls, (std::vector<std::string>{"box|Weiter?|Auto Update|1|1",
                                                       "plain|No Watchfile found!|update",
                                                       "clip|log", "login|proxy:3128"}));
  // Gone with its scope: back to the stand-in.
  EXPECT_EQ(&ui(), &ConsoleUi());
}

// With nobody to answer, a question gets No and a login gets false with both strings left empty,
// while the clipboard throws instead of dropping the text silently. The type is written
// ::vel::UserInterface because the plain name means the fixture in here.
TEST_F(UserInterface, WithoutBackendMessagesGoToStandardErrorAndQuestionsAreDenied) {
  ::vel::UserInterface& console = ConsoleUi();
  ::testing::internal::CaptureStderr();
  const MsgResult question =
      console.MessageBox("Zeile 1\rZeile 2\r\nZeile 3", "AutoUpdate", MsgIcon::Question, MsgButtons::YesNo);
  const MsgResult info = console.MessageBox("Fertig", "Vellumark", MsgIcon::Information, MsgButtons::Ok);
  console.ShowMessage("No Startfile found!", "update");
  std::string user, password;
  const bool login = console.AskProxyCredentials("proxy:3128", user, password);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(login) << "nobody to type a password";
  EXPECT_EQ(user + password, "");

  EXPECT_EQ(question, MsgResult::No);
  EXPECT_EQ(info, MsgResult::Ok);
  // A lone \r and a \r\n each come out as one \n, so the first message fills three lines, with the
  // caption before the first of them only.
  EXPECT_EQ(err, "AutoUpdate: Zeile 1\nZeile 2\nZeile 3\n"
                 "Vellumark: Fertig\n"
                 "update: No Startfile found!\n");
  EXPECT_THROW(console.SetClipboardText("log"), std::runtime_error);
}

}  // namespace
}  // namespace vel
