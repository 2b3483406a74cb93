/*
 * Shows message boxes and the proxy login, and fills the clipboard, through Qt. The methods of
 * QtUi start with EnsureApplication, because widgets and clipboard need an application object,
 * then let a Build function assemble the dialog, run it and translate the outcome. The Build
 * functions create no application themselves, so a direct caller must have done so. Two file-level
 * variables link EnsureApplication to the message handler it installs.
 */
#include "wizard/qt/QtUi.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace vel {

const char* const kNoDisplayMessage =
    "Vellumark Auto Update: Es ist keine grafische Oberfläche verfügbar "
    "(weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt).";
const char* const kDisplayFailedMessage =
    "Vellumark Auto Update: Die grafische Oberfläche konnte nicht geöffnet werden "
    "(keine Verbindung zum Display).";

namespace {

QtMessageHandler g_previousHandler = nullptr;
// True just while the QApplication constructor runs, so that a fatal message at another time is
// still treated as a crash.
bool g_starting = false;

// Qt ends a process whose display cannot be opened with a fatal message and an abort.
// While the application object is being made, that is a user's missing display, not a
// crash: say so plainly and end normally.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg && g_starting) {
    std::fprintf(stderr, "%s\n", kDisplayFailedMessage);
    // _Exit skips the usual clean-up, including the flushing of streams, so the text is flushed by
    // hand. Returning instead would let Qt go on to abort the process.
    std::fflush(stderr);
    std::_Exit(0);
  }
  if (g_previousHandler) {
    g_previousHandler(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  }
}

// A variable that is set but empty counts as not set.
bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Message texts break lines with "\r" or "\r\n".
QString DialogText(const std::string& text) {
  QString s = QString::fromStdString(text);
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  s.replace(QChar('\r'), QChar('\n'));
  return s;
}

}  // namespace

// Looks at the environment alone. A DISPLAY that names an unreachable server still gives true;
// that failure surfaces in EnsureApplication.
bool DisplayConfigured() {
  return IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

void EnsureApplication(const std::string& programName) {
  // The first call decides the name; on later calls programName has no effect.
  if (QCoreApplication::instance()) return;
  // Qt keeps references to both for the application's lifetime.
  static std::string name;
  static int argc = 1;
  static char* argv[] = {nullptr, nullptr};
  name = programName.empty() ? std::string("update") : programName;
  // Taken after the assignment above, which may move the string's buffer.
  argv[0] = name.data();

  g_previousHandler = qInstallMessageHandler(StartupMessageHandler);
  g_starting = true;
  // Lives until the process ends: the helper mode and the wizard both may need it, and
  // destroying it during static destruction would outlive Qt's own globals.
  new QApplication(argc, argv);
  g_starting = false;
}

std::unique_ptr<QMessageBox> BuildMessageBox(const std::string& text, const std::string& caption,
                                             std::optional<MsgIcon> icon, MsgButtons buttons,
                                             QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setWindowTitle(QString::fromStdString(caption));
  // Shows markup in a text literally instead of letting Qt interpret it.
  box->setTextFormat(Qt::PlainText);
  box->setText(DialogText(text));
  box->setIcon(QMessageBox::NoIcon);
  // An empty optional equals none of these values, so a plain message keeps NoIcon.
  if (icon == MsgIcon::Error) box->setIcon(QMessageBox::Critical);
  if (icon == MsgIcon::Question) box->setIcon(QMessageBox::Question);
  if (icon == MsgIcon::Information) box->setIcon(QMessageBox::Information);
  if (buttons == MsgButtons::YesNo) {
    QPushButton* yes = box->addButton(QStringLiteral("Ja"), QMessageBox::YesRole);
    QPushButton* no = box->addButton(QStringLiteral("Nein"), QMessageBox::NoRole);
    box->setDefaultButton(yes);
    // Makes Escape and closing the window count as "Nein"; with buttons added by role, the choice
    // is stated rather than left to Qt's detection.
    box->setEscapeButton(no);
  } else {
    QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
  }
  return box;
}

MsgResult QtUi::MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                                  MsgButtons buttons) {
  EnsureApplication(programName_);
  auto box = BuildMessageBox(text, caption, icon, buttons, QApplication::activeWindow());
  box->exec();
  // The return value of exec is not meaningful for buttons added by text and role, so the answer
  // comes from the role of the clicked button. Without a clicked button the result is No.
  if (buttons == MsgButtons::Ok) return MsgResult::Ok;
  QAbstractButton* clicked = box->clickedButton();
  return clicked && box->buttonRole(clicked) == QMessageBox::YesRole ? MsgResult::Yes : MsgResult::No;
}

void QtUi::ShowMessage(const std::string& text, const std::string& caption) {
  EnsureApplication(programName_);
  // No parent: centred on the screen.
  BuildMessageBox(text, caption, std::nullopt, MsgButtons::Ok, nullptr)->exec();
}

void QtUi::SetClipboardText(const std::string& text) {
  EnsureApplication(programName_);
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) throw std::runtime_error("Die Zwischenablage ist nicht verfügbar");
  clipboard->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

std::unique_ptr<QDialog> BuildProxyLoginDialog(const std::string& proxy, QWidget* parent) {
  auto dialog = std::make_unique<QDialog>(parent);
  dialog->setWindowTitle(QStringLiteral("Proxy-Anmeldung"));
  auto* layout = new QVBoxLayout(dialog.get());
  auto* text = new QLabel(QString::fromStdString("Der Proxy " + proxy + " verlangt eine Anmeldung."), dialog.get());
  text->setTextFormat(Qt::PlainText);
  layout->addWidget(text);
  auto* form = new QFormLayout;
  auto* user = new QLineEdit(dialog.get());
  // AskProxyCredentials finds the two edits by these object names, so both places must change
  // together.
  user->setObjectName(QStringLiteral("user"));
  auto* password = new QLineEdit(dialog.get());
  password->setObjectName(QStringLiteral("password"));
  password->setEchoMode(QLineEdit::Password);
  form->addRow(QStringLiteral("Benutzername:"), user);
  form->addRow(QStringLiteral("Kennwort:"), password);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(dialog.get());
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);
  layout->addWidget(buttons);
  user->setFocus();
  return dialog;
}

// Returns true after OK; on cancel it returns false and leaves user and password as they were. The
// application object belongs to the thread that creates it, so it must exist before a worker
// thread calls this, and its thread must be processing events.
bool QtUi::AskProxyCredentials(const std::string& proxy, std::string& user, std::string& password) {
  EnsureApplication(programName_);
  bool given = false;
  // Capturing by reference holds because both ways of running the lambda finish before this method
  // returns.
  auto ask = [&] {
    auto dialog = BuildProxyLoginDialog(proxy, QApplication::activeWindow());
    if (dialog->exec() != QDialog::Accepted) return;
    auto* userEdit = dialog->findChild<QLineEdit*>(QStringLiteral("user"));
    auto* passwordEdit = dialog->findChild<QLineEdit*>(QStringLiteral("password"));
    user = userEdit->text().toStdString();
    password = passwordEdit->text().toStdString();
    // Qt keeps no copy beyond the dialog, which goes now.
    passwordEdit->clear();
    given = true;
  };
  // A blocking queued call to the caller's own thread would wait for itself forever, hence the
  // direct call here.
  if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
    ask();
  } else {
    // Widgets live on the application's thread; the caller waits for the answer there.
    QMetaObject::invokeMethod(QCoreApplication::instance(), ask, Qt::BlockingQueuedConnection);
  }
  return given;
}

}  // namespace vel
