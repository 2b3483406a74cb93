#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/posix/LinuxPlatform.h"
#include "platform/UiBackend.h"

namespace vel {
namespace {

class RecordingUi : public UiBackend {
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

  std::vector<std::string> calls;
};

class UserInterface : public ::testing::Test {
 protected:
  void TearDown() override { SetUiBackend(nullptr); }
  LinuxPlatform os;
};

TEST_F(UserInterface, DelegatesToTheInstalledBackend) {
  RecordingUi ui;
  SetUiBackend(&ui);
  EXPECT_EQ(os.MessageBox("Weiter?", "Auto Update", MsgIcon::Question, MsgButtons::YesNo),
            MsgResult::Yes);
  os.ShowMessage("No Watchfile found!");
  os.SetClipboardText("log");
  EXPECT_EQ(ui.calls, (std::vector<std::string>{
                          "box|Weiter?|Auto Update|1|1",
                          "plain|No Watchfile found!|" + ApplicationTitle(os.OwnProgramFile()),
                          "clip|log"}));
}

TEST_F(UserInterface, WithoutBackendMessagesGoToStandardErrorAndQuestionsAreDenied) {
  ::testing::internal::CaptureStderr();
  const MsgResult question =
      os.MessageBox("Zeile 1\rZeile 2\r\nZeile 3", "AutoUpdate", MsgIcon::Question, MsgButtons::YesNo);
  const MsgResult info = os.MessageBox("Fertig", "Vellumark", MsgIcon::Information, MsgButtons::Ok);
  os.ShowMessage("No Startfile found!");
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(question, MsgResult::No);
  EXPECT_EQ(info, MsgResult::Ok);
  EXPECT_EQ(err, "AutoUpdate: Zeile 1\nZeile 2\nZeile 3\n"
                 "Vellumark: Fertig\n" +
                     ApplicationTitle(os.OwnProgramFile()) + ": No Startfile found!\n");
  EXPECT_THROW(os.SetClipboardText("log"), std::runtime_error);
}

}  // namespace
}  // namespace vel
