// The Qt side of the platform's user interface: boxes with German buttons and the
// right icon, answers read from the button pressed, the clipboard, the proxy login
// dialog (also asked from a worker thread), and the check for a display.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "wizard/qt/QtUi.h"
#include "wizard/WizardMain.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

// Sorted because QMessageBox makes no promise that buttons() follows the order on screen, so an
// expected list must be in sorted order too: "Ja" before "Nein".
QStringList ButtonTexts(const QMessageBox& box) {
  QStringList texts;
  for (QAbstractButton* b : box.buttons()) texts << b->text();
  texts.sort();
  return texts;
}

TEST(QtUiBox, QuestionHasJaAndNeinAndBreaksLinesAtCarriageReturns) {
  // The text mixes a lone carriage return with a CR LF pair. Each must become exactly one line
  // feed; replacing the two characters of the pair separately would leave an empty line before
  // "drei".
  auto box = BuildMessageBox("eins\rzwei\r\ndrei", "AutoUpdate", MsgIcon::Question, MsgButtons::YesNo, nullptr);
  EXPECT_EQ(box->windowTitle(), "AutoUpdate");
  EXPECT_EQ(box->icon(), QMessageBox::Question);
  EXPECT_EQ(box->text(), "eins\nzwei\ndrei");
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  EXPECT_EQ(ButtonTexts(*box), (QStringList{"Ja", "Nein"}));
  EXPECT_EQ(box->defaultButton()->text(), "Ja");
  // The escape button is what Qt reports when the user presses Esc or closes the box, so
  // dismissing a question must count as "Nein".
  EXPECT_EQ(box->escapeButton()->text(), "Nein");
}

// An empty icon stands for a box without one, which is a case of its own beside the three MsgIcon
// values.
struct IconCase {
  std::optional<MsgIcon> icon;
  QMessageBox::Icon shown;
};

class QtUiIcon : public ::testing::TestWithParam<IconCase> {};

TEST_P(QtUiIcon, OkBoxesShowTheirIconAndOneOkButton) {
  auto box = BuildMessageBox("<b>Text</b>", "Auto Update", GetParam().icon, MsgButtons::Ok, nullptr);
  EXPECT_EQ(box->icon(), GetParam().shown);
  EXPECT_EQ(ButtonTexts(*box), QStringList{"OK"});
  EXPECT_EQ(box->text(), "<b>Text</b>");  // shown as written, never as markup
}

// The third argument names the cases. GoogleTest wants these names unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Icons, QtUiIcon,
                         ::testing::Values(IconCase{MsgIcon::Error, QMessageBox::Critical},
                                           IconCase{MsgIcon::Question, QMessageBox::Question},
                                           IconCase{MsgIcon::Information, QMessageBox::Information},
                                           IconCase{std::nullopt, QMessageBox::NoIcon}),
    [](const auto& info) -> std::string {
      // Must come before the switch, which dereferences the optional.
      if (!info.param.icon) return "none";
      switch (*info.param.icon) {
        case MsgIcon::Error: return "Error";
        case MsgIcon::Question: return "Question";
        case MsgIcon::Information: return "Information";
      }
      return "other";
    });

// Presses the button with the given text on the box that is about to be shown.
void PressSoon(const QString& text) {
  // The message box blocks its caller, so the press has to be queued before the box is opened; the
  // timer then fires inside the box's own event loop. The text is captured by value because
  // PressSoon has returned by that time.
  QTimer::singleShot(0, [text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* b : box->buttons())
      if (b->text() == text) return b->click();
    ADD_FAILURE() << "no button " << text.toStdString();
    // Closes the box even though the button was not found; otherwise the blocking call would not
    // return and the test would hang instead of failing.
    box->reject();
  });
}

TEST(QtUiBackendTest, AnswerIsYesOnlyForJa) {
  QtUi ui("update");
  PressSoon("Ja");
  EXPECT_EQ(ui.MessageBox("Weiter?", "AutoUpdate", MsgIcon::Question, MsgButtons::YesNo), MsgResult::Yes);
  PressSoon("Nein");
  EXPECT_EQ(ui.MessageBox("Weiter?", "AutoUpdate", MsgIcon::Question, MsgButtons::YesNo), MsgResult::No);
  // Here the box is dismissed without pressing a button, as with Esc. The answer must be No, so
  // that only an explicit "Ja" counts as consent.
  QTimer::singleShot(0, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->reject();
  });
  EXPECT_EQ(ui.MessageBox("Weiter?", "AutoUpdate", MsgIcon::Question, MsgButtons::YesNo), MsgResult::No);
  PressSoon("OK");
  EXPECT_EQ(ui.MessageBox("Fertig", "Auto Update", MsgIcon::Information, MsgButtons::Ok), MsgResult::Ok);
}

TEST(QtUiBackendTest, PlainMessageHasNoIconAndTheGivenCaption) {
  QtUi ui("update");
  QTimer::singleShot(0, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box->windowTitle(), "Update");
    EXPECT_EQ(box->text(), "No Watchfile found!");
    // Ends the box's event loop, so that ShowMessage below can return.
    box->accept();
  });
  ui.ShowMessage("No Watchfile found!", "Update");
}

TEST(QtUiBackendTest, ClipboardGetsTheTextUnchanged) {
  QtUi ui("update");
  // Unlike the text of a message box, the clipboard text must keep its CR LF pairs; the umlaut
  // checks the conversion from and to UTF-8.
  ui.SetClipboardText("Zeile 1\r\nZeile 2 mit Umlaut ä\r\n");
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "Zeile 1\r\nZeile 2 mit Umlaut ä\r\n");
}

TEST(QtUiProxyLogin, AsksInGermanWithAHiddenPassword) {
  QtUi ui("update");
  ui.SetClipboardText("");  // makes the application object
  auto dialog = BuildProxyLoginDialog("proxy.example:3128", nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Proxy-Anmeldung");
  QStringList texts;
  for (QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
  texts.sort();
  EXPECT_EQ(texts, (QStringList{"Benutzername:", "Der Proxy proxy.example:3128 verlangt eine Anmeldung.", "Kennwort:"}));
  // The fields are found by their Qt object names. If the dialog renames them, findChild returns
  // null here and in AnswerLoginWhenShown.
  auto* user = dialog->findChild<QLineEdit*>("user");
  auto* password = dialog->findChild<QLineEdit*>("password");
  ASSERT_NE(user, nullptr);
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(user->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  QStringList buttons;
  for (QAbstractButton* b : dialog->findChild<QDialogButtonBox*>()->buttons()) buttons << b->text();
  buttons.sort();
  EXPECT_EQ(buttons, (QStringList{"Abbrechen", "OK"}));
}

// Answers the login dialog once it is shown: fills it in and presses the button;
// records on which thread the dialog lived.
void AnswerLoginWhenShown(const QString& button, QThread** dialogThread) {
  // The worker may not have asked yet when this first runs, so a missing dialog is no failure: the
  // function queues itself again every 10 ms until a modal dialog is up.
  auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  if (!dialog)  // not shown yet
    return QTimer::singleShot(10, [button, dialogThread] { AnswerLoginWhenShown(button, dialogThread); });
  *dialogThread = dialog->thread();
  dialog->findChild<QLineEdit*>("user")->setText("anna");
  // The umlaut shows whether the password reaches the caller as UTF-8.
  dialog->findChild<QLineEdit*>("password")->setText("geheim ä");
  for (QAbstractButton* b : dialog->findChild<QDialogButtonBox*>()->buttons())
    if (b->text() == button) return b->click();
  ADD_FAILURE() << "no button " << button.toStdString();
  // Rejecting lets the waiting worker go on, so that the test ends with the failure reported
  // above.
  dialog->reject();
}

// Call this on the application's thread before the worker starts: a single-shot timer fires on the
// thread that set it, and only there may widgets be touched.
void AnswerLoginSoon(const QString& button, QThread** dialogThread) {
  QTimer::singleShot(0, [button, dialogThread] { AnswerLoginWhenShown(button, dialogThread); });
}

// Widgets may live only on the application's thread, while the credentials are asked for from
// another. The worker blocks in AskProxyCredentials, this thread runs an event loop in which the
// dialog appears and is answered, and the thread recorded by the helper shows where the dialog
// lived.
TEST(QtUiBackendTest, ProxyLoginAskedFromAWorkerIsShownOnTheApplicationsThread) {
  QtUi ui("update");
  ui.SetClipboardText("");
  for (const char* button : {"OK", "Abbrechen"}) {
    SCOPED_TRACE(button);
    QThread* dialogThread = nullptr;
    AnswerLoginSoon(button, &dialogThread);
    // Atomic because the worker writes it while the poll timer reads it. The other results need no
    // protection, since they are read only after join().
    std::atomic<bool> done{false};
    bool given = false;
    std::string user, password;
    std::thread worker([&] {
      given = ui.AskProxyCredentials("127.0.0.1:3128", user, password);
      done = true;
    });
    // The application's thread goes on with its events while the worker waits.
    QEventLoop loop;
    // Polling from inside the loop avoids a lost wake-up: a quit() that came before exec() would
    // have no effect, and the loop would then run on.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (done) loop.quit();
    });
    poll.start(10);
    loop.exec();
    worker.join();
    EXPECT_EQ(dialogThread, QCoreApplication::instance()->thread());
    // With "Abbrechen" the call must return false, and the credentials are then not looked at.
    EXPECT_EQ(given, std::string(button) == "OK");
    if (given) {
      EXPECT_EQ(user, "anna");
      EXPECT_EQ(password, "geheim ä");
    }
  }
}

// Sets environment variables for one test and puts them back afterwards.
class Environment {
 public:
  void Set(const char* name, const char* value) {
    // Only the first Set of a name saves the old value. A second one would otherwise save the
    // test's own value and restore that at the end.
    if (!saved_.count(name)) {
      // The value is copied into a string because the pointer from getenv may become invalid with
      // the next setenv or unsetenv.
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  // A variable that did not exist before is removed again rather than left empty, as the two
  // states differ for code that only checks getenv for null.
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A null pointer means the variable is unset, "" that it is set but empty. The last two cases
// expect both to count as no display.
struct DisplayCase {
  const char* platform;
  const char* display;
  const char* wayland;
  bool configured;
};

class Display : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(Display, IsConfiguredByQtPlatformOrADisplayVariable) {
  Environment env;
  env.Set("QT_QPA_PLATFORM", GetParam().platform);
  env.Set("DISPLAY", GetParam().display);
  env.Set("WAYLAND_DISPLAY", GetParam().wayland);
  EXPECT_EQ(DisplayConfigured(), GetParam().configured);
}

INSTANTIATE_TEST_SUITE_P(Cases, Display,
                         ::testing::Values(DisplayCase{"offscreen", nullptr, nullptr, true},
                                           DisplayCase{nullptr, ":0", nullptr, true},
                                           DisplayCase{nullptr, nullptr, "wayland-0", true},
                                           DisplayCase{nullptr, nullptr, nullptr, false},
                                           DisplayCase{"", "", "", false}),
    [](const auto& info) {
      const DisplayCase& c = info.param;
      std::string n;
      // Only variables that are set enter the name, joined by underscores. The case with three
      // empty strings therefore still gets a name other than "nothing_set", which keeps the names
      // unique.
      for (const auto& [key, v] :
           {std::pair{"platform", c.platform}, {"display", c.display}, {"wayland", c.wayland}})
        if (v) n += (n.empty() ? "" : "_") + std::string(key) + "_" + vel::test::SpeltName(v);
      return n.empty() ? std::string("nothing_set") : n;
    });

TEST(WizardWithoutDisplay, SaysSoOnStandardErrorAndReturnsZero) {
  Environment env;
  // All three must go, as each alone counts as a display; the platform variable is normally set
  // when these tests run.
  env.Set("QT_QPA_PLATFORM", nullptr);
  env.Set("DISPLAY", nullptr);
  env.Set("WAYLAND_DISPLAY", nullptr);
  ::testing::internal::CaptureStderr();
  const int code = RunWizard({"-enableUpdate", "/opt/vellumark/vellumark"});
  // Ends the capture before the checks, so that their own failure output is not swallowed.
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(err, std::string(kNoDisplayMessage) + "\n");
  EXPECT_NE(err.find("keine grafische Oberfläche"), std::string::npos);
}

}  // namespace
}  // namespace vel
