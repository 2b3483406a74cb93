#pragma once
// The wizard window: checks how it was started, asks the engine whether a newer release
// exists, offers it, and hosts the installation run. Every handler reports its own
// errors (top-level error report) and leaves the page where it was.

#include <QElapsedTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/HttpClient.h"
#include "engine/TUpdate.h"
#include "wizard/FormLayout.h"
#include "install/InstallHost.h"
#include "install/InstallSession.h"

namespace vel {

class TfrmMain : public QWidget, public InstallHost {
  Q_OBJECT

 public:
  // args: the program's arguments numbered from 1 (args[0] is argument 1).
  explicit TfrmMain(std::vector<std::string> args, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // Event handlers, bound to the window's events; public so that tests drive them.
  void FormShow();
  void btNextClick();
  void lblUpdateWebsiteClick();
  void btCopyLogClick();
  void httpWorkBegin(std::int64_t workCountMax);
  void httpWork(std::int64_t workCount);

  std::string CurrentPage() const;
  const FormUi& Ui() const { return ui_; }
  // True once the program has been told to end: the window has closed, or will close
  // as soon as the installation run has ended.
  bool EndRequested() const { return endRequested_; }

  void ShowPage(const std::string& name);
  void SetNextEnabled(bool enabled);
  void SetNextCaption(const std::string& caption);
  void SetCopyLogVisible(bool visible);

  // InstallHost
  void AddLog(const std::string& line) override;
  HttpClient& Http() override { return http; }
  void RunEnded(RunEnd end) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void CheckAndOffer();
  void OfferUpdate();
  void Install();
  void EndProgram();
  bool MultiLineHasFocus() const;

  std::vector<std::string> args_;
  FormUi ui_;
  HttpClient http;  // the download client, following redirects
  std::string ProgramFile;
  std::unique_ptr<TUpdate> UpdateObj;
  std::unique_ptr<InstallSession> session_;  // this installation's lock, held until exit

  bool shown_ = false;
  bool inNext_ = false;      // a Next step is under way; a second press is ignored
  bool runActive_ = false;   // the installation run is under way
  bool endRequested_ = false;
  bool nextTakesFocus_ = false;  // a page came up while Next was disabled

  int progressShift_ = 0;    // totals beyond the bar's int range are scaled down
  std::int64_t progressMax_ = 0;
  QElapsedTimer pumpClock_;  // bounds how often the download lets the window repaint
};

}  // namespace vel
