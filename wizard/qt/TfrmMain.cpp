/*
 * Shows the wizard in Qt and passes traffic both ways between the controls and flow_. Clicks, the
 * first show and close requests go to the flow, which answers through the WizardView overrides
 * that change the controls. ShowPage and SetNextEnabled work as a pair: a page change while Next
 * is disabled leaves the focus pending until Next is enabled. Post and ProcessEvents give the flow
 * access to Qt's event loop.
 */
#include "wizard/qt/TfrmMain.h"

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

#include <climits>
#include <stdexcept>

#include "wizard/qt/ClickLabel.h"
#include "wizard/qt/InfoText.h"

namespace vel::qt {

TfrmMain::TfrmMain(std::vector<std::string> args, QWidget* parent)
    : QWidget(parent), flow_(*this, std::move(args)) {
  // The controls must exist before the connects below use their pointers.
  SetupForm(*this, ui_);
  connect(ui_.btNext, &QPushButton::clicked, this, [this] { flow_.btNextClick(); });
  connect(ui_.btCopyLog, &QPushButton::clicked, this, [this] { flow_.btCopyLogClick(); });
  connect(ui_.btCancel, &QPushButton::clicked, this, [this] { flow_.btCancelClick(); });
  connect(ui_.lblUpdateWebsite, &ClickLabel::clicked, this, [this] { flow_.lblUpdateWebsiteClick(); });
}

// The override cursor belongs to the whole application, so a window destroyed while busy must take
// its own back.
TfrmMain::~TfrmMain() { SetBusy(false); }

void TfrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events come again when a hidden window reappears; centring and the start checks happen
  // once.
  if (shown_) return;
  shown_ = true;
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  // The start checks may show boxes and end the program: they run once the window is up.
  QMetaObject::invokeMethod(this, [this] { flow_.FormShow(); }, Qt::QueuedConnection);
}

Page TfrmMain::CurrentPage() const {
  const QWidget* page = ui_.notebook->currentWidget();
  if (!page) return Page::Standard;
  // Pages are told apart by object name, the same key ShowPage searches by.
  return PageNamed(page->objectName().toStdString()).value_or(Page::Standard);
}

void TfrmMain::ShowPage(Page pageName) {
  QWidget* page = ui_.notebook->findChild<QWidget*>(QString::fromUtf8(PageName(pageName)),
                                                    Qt::FindDirectChildrenOnly);
  if (!page || ui_.notebook->indexOf(page) < 0)
    throw std::runtime_error(std::string("Die Seite '") + PageName(pageName) + "' gibt es nicht");
  QWidget* focus = focusWidget();
  const QWidget* previous = ui_.notebook->currentWidget();
  // Worked out before the switch, because hiding the old page can move the focus by itself.
  // Showing the current page again leaves the focus alone.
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
  // Qt ignores setFocus on a disabled widget, so the focus ShowPage owed is given only after
  // enabling.
  if (enabled && nextTakesFocus_) {
    nextTakesFocus_ = false;
    ui_.btNext->setFocus();
  }
}

void TfrmMain::SetNextCaption(const std::string& caption) {
  ui_.btNext->setText(QString::fromStdString(caption));
}

void TfrmMain::SetCopyLogVisible(bool visible) { ui_.btCopyLog->setVisible(visible); }

void TfrmMain::SetCancelVisible(bool visible) { ui_.btCancel->setVisible(visible); }

void TfrmMain::SetLabel(ViewLabel label, const std::string& text) {
  switch (label) {
    case ViewLabel::lblOwnVersion: return SetCaption(ui_.lblOwnVersion, text);
    case ViewLabel::lblNewVersion: return SetCaption(ui_.lblNewVersion, text);
    case ViewLabel::lblProgramDir: return SetPathCaption(ui_.lblProgramDir, text);
    case ViewLabel::lblDownloadSize: return SetCaption(ui_.lblDownloadSize, text);
    case ViewLabel::lblUpdateWebsite: return SetCaption(ui_.lblUpdateWebsite, text);
    case ViewLabel::lblStatus: return ui_.lblStatus->setText(QString::fromStdString(text));
  }
}

void TfrmMain::ShowInfo(const std::string& text) {
  ui_.reInfo->setVisible(true);
  LoadInfoText(*ui_.reInfo, text);
}

void TfrmMain::AppendLog(const std::string& line) {
  ui_.memoLog->appendPlainText(QString::fromStdString(line));
}

void TfrmMain::SetProgress(std::int64_t maximum, std::int64_t value) {
  // Totals beyond the bar's int range are scaled down.
  int shift = 0;
  while ((maximum >> shift) > INT_MAX) ++shift;
  QProgressBar* bar = ui_.ProgressBar1;
  // Both numbers shift alike, which keeps their ratio: a maximum of 5,000,000,000 needs shift 2
  // and becomes 1,250,000,000. A maximum of 0 gives the range 0 to 0, which Qt shows as a busy
  // indicator.
  const int max = static_cast<int>(maximum >> shift);
  if (bar->maximum() != max || bar->minimum() != 0) bar->setRange(0, max);
  // Set after the range, since the bar ignores values outside it.
  bar->setValue(static_cast<int>(value >> shift));
}

void TfrmMain::SetBusy(bool busy) {
  // Qt stacks override cursors, so a repeated call must not push or pop a second one.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) QApplication::setOverrideCursor(Qt::BusyCursor);
  else QApplication::restoreOverrideCursor();
}

// Goes through closeEvent, so FormCloseQuery can still refuse.
void TfrmMain::CloseWindow() { close(); }

void TfrmMain::Post(std::function<void()> call) {
  // Queued, so call runs later in the window's thread, whichever thread posts it.
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void TfrmMain::ProcessEvents(bool wait) {
  // With wait set this blocks until an event arrives; otherwise it returns once nothing is
  // pending.
  QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (flow_.FormCloseQuery()) event->accept();
  else event->ignore();
}

bool TfrmMain::MultiLineHasFocus() const {
  const QWidget* focus = focusWidget();
  return focus && (focus == ui_.Memo1 || focus == ui_.memoLog || focus == ui_.reInfo);
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // The keypad's Enter carries KeypadModifier; without masking it would not count as a plain
  // Enter.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if (enter && mods == Qt::NoModifier) {
    // A multi-line text keeps its Enter; elsewhere Enter is the default button's.
    if (!MultiLineHasFocus() && ui_.btNext->isVisible() && ui_.btNext->isEnabled()) ui_.btNext->click();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace vel::qt
