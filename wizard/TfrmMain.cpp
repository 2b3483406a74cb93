#include "wizard/TfrmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTextEdit>

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "engine/UpdateInformation.h"
#include "platform/Platform.h"
#include "platform/WebAddress.h"
#include "wizard/ClickLabel.h"
#include "wizard/ErrorReport.h"
#include "wizard/InfoText.h"
#include "install/InstallRun.h"
#include "wizard/AdminCheck.h"
#include "wizard/WizardTexts.h"

namespace vel {

using namespace texts;

namespace {

// A download lets the window repaint at most this often, so that painting never slows
// the transfer down.
constexpr qint64 kPumpIntervalMs = 30;

std::string Argument(const std::vector<std::string>& args, std::size_t number) {
  return number >= 1 && number <= args.size() ? args[number - 1] : std::string();
}

// The one request for update information blocks the window; the cursor says so.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

TfrmMain::TfrmMain(std::vector<std::string> args, QWidget* parent)
    : QWidget(parent), args_(std::move(args)), http(HttpOptions{true, 14}) {
  SetupForm(*this, ui_);
  connect(ui_.btNext, &QPushButton::clicked, this, [this] { btNextClick(); });
  connect(ui_.btCopyLog, &QPushButton::clicked, this, [this] { btCopyLogClick(); });
  connect(ui_.lblUpdateWebsite, &ClickLabel::clicked, this, [this] { lblUpdateWebsiteClick(); });
  http.onWorkBegin = [this](std::int64_t max) { httpWorkBegin(max); };
  http.onWork = [this](std::int64_t count) { httpWork(count); };
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  // The start checks may show boxes and end the program: they run once the window is up.
  QMetaObject::invokeMethod(this, [this] { FormShow(); }, Qt::QueuedConnection);
}

void TfrmMain::FormShow() {
  Guarded([this] {
    if (Argument(args_, 1) != "-enableUpdate") {
      platform().MessageBox(kManualStart, "Vellumark", MsgIcon::Error, MsgButtons::Ok);
      return EndProgram();
    }
    const std::string file = Argument(args_, 2);
    if (!platform().FileExists(file)) {
      platform().MessageBox(kProgramFileMissing, "Auto Update", MsgIcon::Error, MsgButtons::Ok);
      return EndProgram();
    }
    // The real file, links followed: started through a link elsewhere (bin/vellumark),
    // the update must still land beside the program itself.
    ProgramFile = platform().ResolvePath(file);
    // Before anything else: an earlier run cut off here is finished or undone, and a
    // second wizard for the same installation stops.
    session_ = StartInstallSession(DirectoryPart(ProgramFile));
    if (!session_) return EndProgram();
    ShowPage("Standard");
    UpdateObj = std::make_unique<TUpdate>();
  });
}

void TfrmMain::btNextClick() {
  if (inNext_ || !ui_.btNext->isEnabled()) return;
  inNext_ = true;
  Guarded([this] {
    const std::string page = CurrentPage();
    if (page == "Standard") {
      CheckAndOffer();
    } else if (page == "step1") {
      OfferUpdate();
    } else {
      EndProgram();
    }
  });
  inNext_ = false;
  runActive_ = false;
  // A close request that came during the run takes effect now that it has ended.
  if (endRequested_ && isVisible()) close();
}

void TfrmMain::CheckAndOffer() {
  // Not pressable again while the step waits for the server or a box.
  SetNextEnabled(false);
  struct Reenable {
    TfrmMain* form;
    ~Reenable() { form->SetNextEnabled(true); }
  } reenable{this};

  if (!IsAdmin() && platform().MessageBox(kRightsWarning, "AutoUpdate", MsgIcon::Question,
                                          MsgButtons::YesNo) != MsgResult::Yes)
    return EndProgram();
  if (!UpdateObj) throw std::runtime_error("Das Update wurde nicht gestartet");

  bool loaded = false;
  {
    WaitCursor wait;
    loaded = UpdateObj->LoadUpdateInformation(ProgramFile);
  }
  if (!loaded) {
    platform().MessageBox(kNotLoaded + UpdateObj->GetErrorText(), "Auto Update", MsgIcon::Error,
                          MsgButtons::Ok);
    return;
  }
  if (!UpdateObj->IsUpdateNeeded()) return ShowPage("noUpdateNeeded");

  SetCaption(ui_.lblNewVersion, UpdateObj->GetNewVersion());
  SetCaption(ui_.lblOwnVersion, UpdateObj->ReadFileVersion(ProgramFile));
  SetPathCaption(ui_.lblProgramDir, DirectoryPart(ProgramFile));
  const std::string info = UpdateObj->GetInfo();
  if (!info.empty()) {
    ui_.reInfo->setVisible(true);
    LoadInfoText(*ui_.reInfo, ExpandLineMarkers(info));
  }
  ShowPage("step1");
}

void TfrmMain::OfferUpdate() {
  const std::string website = UpdateObj->GetUpdateWebsite();
  if (!website.empty()) {
    SetCaption(ui_.lblUpdateWebsite, website);
    ShowPage("updateWebsite");
    SetNextCaption("Beenden");
    return;
  }
  Install();
}

void TfrmMain::Install() {
  ShowPage("step2");
  SetNextEnabled(false);
  SetCopyLogVisible(true);
  runActive_ = true;
  InstallRun run(*this, UpdateObj->GetUpdateFiles(), DirectoryPart(ProgramFile));
  run.InstallUpdate();
  // A logout or shutdown during the run waited for its end; now it may have its way.
  if (platform().TerminationRequested()) EndProgram();
}

void TfrmMain::RunEnded(RunEnd end) {
  if (end == RunEnd::Succeeded) {
    SetCopyLogVisible(false);
    SetNextEnabled(true);
    ShowPage("updateFinished");
  } else {
    SetNextEnabled(true);
  }
  SetNextCaption("Beenden");
  // Drawn now: the run still removes the old files after its end.
  QCoreApplication::processEvents();
}

void TfrmMain::lblUpdateWebsiteClick() {
  Guarded([this] {
    if (!UpdateObj) return;
    // The address comes from the server and the wizard usually runs as administrator:
    // only a web address goes to the browser, never a local program or file.
    const std::string address = UpdateObj->GetUpdateWebsite();
    if (!IsWebAddress(address)) {
      platform().MessageBox(kNotAWebAddressBefore + address + kNotAWebAddressAfter, "Auto Update",
                            MsgIcon::Error, MsgButtons::Ok);
      return;
    }
    if (!platform().OpenUrl(address))
      platform().MessageBox(kNoUrlOpenerBefore + address + kNoUrlOpenerAfter, "Auto Update",
                            MsgIcon::Error, MsgButtons::Ok);
  });
}

void TfrmMain::btCopyLogClick() {
  Guarded([this] {
    std::string text;
    if (!ui_.memoLog->document()->isEmpty()) {
      for (const QString& line : ui_.memoLog->toPlainText().split(QChar('\n')))
        text += line.toStdString() + "\r\n";
    }
    platform().SetClipboardText(text);
    platform().MessageBox(kLogCopied, "Auto Update", MsgIcon::Information, MsgButtons::Ok);
  });
}

void TfrmMain::httpWorkBegin(std::int64_t workCountMax) {
  progressMax_ = std::max<std::int64_t>(workCountMax, 0);
  progressShift_ = 0;
  while ((progressMax_ >> progressShift_) > INT_MAX) ++progressShift_;
  ui_.ProgressBar1->setRange(0, static_cast<int>(progressMax_ >> progressShift_));
  ui_.ProgressBar1->setValue(0);
  QCoreApplication::processEvents();
  pumpClock_.restart();
}

void TfrmMain::httpWork(std::int64_t workCount) {
  const bool complete = progressMax_ > 0 && workCount >= progressMax_;
  if (!complete && pumpClock_.isValid() && pumpClock_.elapsed() < kPumpIntervalMs) return;
  const std::int64_t shown = std::clamp<std::int64_t>(workCount, 0, progressMax_);
  ui_.ProgressBar1->setValue(static_cast<int>(shown >> progressShift_));
  QCoreApplication::processEvents();
  pumpClock_.restart();
}

std::string TfrmMain::CurrentPage() const {
  const QWidget* page = ui_.notebook->currentWidget();
  return page ? page->objectName().toStdString() : std::string();
}

void TfrmMain::AddLog(const std::string& line) {
  ui_.memoLog->appendPlainText(QString::fromStdString(line));
}

void TfrmMain::ShowPage(const std::string& name) {
  QWidget* page = ui_.notebook->findChild<QWidget*>(QString::fromStdString(name),
                                                    Qt::FindDirectChildrenOnly);
  if (!page || ui_.notebook->indexOf(page) < 0)
    throw std::runtime_error("Die Seite '" + name + "' gibt es nicht");
  QWidget* focus = focusWidget();
  const QWidget* previous = ui_.notebook->currentWidget();
  const bool focusLeaves = !focus || (previous != page && previous && previous->isAncestorOf(focus));
  ui_.notebook->setCurrentWidget(page);
  // Focus that left with the old page goes to Next, so that Enter goes on from here.
  focus = focusWidget();
  const bool focusLost = !focus || !focus->isVisible() || !focus->isEnabled();
  if (focusLeaves || focusLost) {
    if (ui_.btNext->isEnabled()) ui_.btNext->setFocus();
    else nextTakesFocus_ = true;  // once it is enabled again
  }
}

void TfrmMain::SetNextEnabled(bool enabled) {
  ui_.btNext->setEnabled(enabled);
  if (enabled && nextTakesFocus_) {
    nextTakesFocus_ = false;
    ui_.btNext->setFocus();
  }
}

void TfrmMain::SetNextCaption(const std::string& caption) {
  ui_.btNext->setText(QString::fromStdString(caption));
}

void TfrmMain::SetCopyLogVisible(bool visible) { ui_.btCopyLog->setVisible(visible); }

void TfrmMain::EndProgram() {
  endRequested_ = true;
  close();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  endRequested_ = true;
  if (runActive_) {
    // The run must reach its end (rollback and clean-up included) before the program may.
    event->ignore();
    return;
  }
  event->accept();
}

bool TfrmMain::MultiLineHasFocus() const {
  const QWidget* focus = focusWidget();
  return focus && (focus == ui_.Memo1 || focus == ui_.memoLog || focus == ui_.reInfo);
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if (enter && mods == Qt::NoModifier) {
    // A multi-line text keeps its Enter; elsewhere Enter is the default button's.
    if (!MultiLineHasFocus() && ui_.btNext->isVisible() && ui_.btNext->isEnabled()) ui_.btNext->click();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace vel
