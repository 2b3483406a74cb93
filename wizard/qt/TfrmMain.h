#pragma once
// The wizard window of the Linux build, drawn with Qt: the form with its controls, which
// shows what the flow (WizardFlow) decides and hands the user's actions to it. Its
// Windows counterpart is win32::TfrmMain.

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "wizard/qt/FormLayout.h"
#include "wizard/WizardFlow.h"
#include "wizard/WizardView.h"

namespace vel::qt {

class TfrmMain : public QWidget, public WizardView {
  Q_OBJECT

 public:
  // args: the program's arguments numbered from 1 (args[0] is argument 1).
  explicit TfrmMain(std::vector<std::string> args, QWidget* parent = nullptr);
  ~TfrmMain() override;

  WizardFlow& Flow() { return flow_; }
  const WizardFlow& Flow() const { return flow_; }
  const FormUi& Ui() const { return ui_; }
  // The page the notebook shows (Standard when it shows none of them).
  Page CurrentPage() const;
  bool EndRequested() const { return flow_.EndRequested(); }

  // WizardView
  void ShowPage(Page page) override;
  void SetNextEnabled(bool enabled) override;
  void SetNextCaption(const std::string& caption) override;
  void SetCopyLogVisible(bool visible) override;
  void SetCancelVisible(bool visible) override;
  void SetLabel(ViewLabel label, const std::string& text) override;
  void ShowInfo(const std::string& text) override;
  void AppendLog(const std::string& line) override;
  void SetProgress(std::int64_t maximum, std::int64_t value) override;
  void SetBusy(bool busy) override;
  void CloseWindow() override;
  void Post(std::function<void()> call) override;
  void ProcessEvents(bool wait) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool MultiLineHasFocus() const;

  FormUi ui_;
  WizardFlow flow_;
  bool shown_ = false;
  bool nextTakesFocus_ = false;  // a page came up while Next was disabled
  bool busy_ = false;
};

}  // namespace vel::qt
