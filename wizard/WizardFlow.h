#pragma once
// What the wizard decides, whatever draws it: how it was started, the check for a newer
// release and its offer, the installation run it hosts, the close rules and the report
// of errors that escape a step. It talks to the window only through WizardView; every
// handler reports its own errors (top-level error report) and leaves the page where it was.
//
// The request for update information and the installation run work on a thread of their
// own, so the window stays alive meanwhile; what they report reaches the window's thread
// through WizardView::Post. While the request, or the run's downloads, are under way the
// user can stop them (btCancel, or the close box after a question); once old files move,
// the run goes on to its end.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/TUpdate.h"
#include "install/InstallHost.h"
#include "install/InstallSession.h"
#include "wizard/Page.h"
#include "wizard/AdminCheck.h"
#include "wizard/RunStatus.h"
#include "wizard/WizardView.h"

namespace vel {

class InstallRun;

class WizardFlow {
 public:
  // Seconds on a steady clock; the status line's rate and time left are taken from it.
  using Clock = std::function<double()>;
  static double SteadySeconds();

  // args: the program's arguments numbered from 1 (args[0] is argument 1).
  WizardFlow(WizardView& view, std::vector<std::string> args, Clock clock = SteadySeconds);
  ~WizardFlow();
  WizardFlow(const WizardFlow&) = delete;
  WizardFlow& operator=(const WizardFlow&) = delete;

  // The window's events. Each runs on the window's thread.
  void FormShow();  // once, when the window is first shown
  void btNextClick();
  void lblUpdateWebsiteClick();
  void btCopyLogClick();
  void btCancelClick();
  // The window is asked to close: the program is marked for ending. True when the
  // window may close now; false while the request for update information or an
  // installation run is under way, which ends first. While they can still be stopped,
  // the user is asked whether they are; either way the program ends after them.
  bool FormCloseQuery();

  Page CurrentPage() const { return page_; }
  bool NextEnabled() const { return nextEnabled_; }
  // True once the program has been told to end: the window has closed, or will close
  // as soon as the installation run has ended.
  bool EndRequested() const { return endRequested_; }
  bool RunActive() const { return runActive_; }
  // The request for update information is under way.
  bool Searching() const { return searching_; }
  const std::vector<std::string>& LogLines() const { return log_; }

 private:
  class RunHost;

  void CheckAndOffer();
  // LoadUpdateInformation on a thread of its own, the window alive meanwhile; what it
  // throws is thrown here.
  bool FetchUpdateInformation();
  // The caption of lblDownloadSize for the offer; "" when it cannot be said.
  std::string PlanOffer(TUpdate& engine);
  // Whether btCancel or the close box can still stop what is under way.
  bool Stoppable() const;
  void StopUnderWay();
  void OfferUpdate();
  // A folder the run must change cannot be changed: told, and the program ends.
  void RefuseRun(const FolderAccess& refused);
  void Install();
  void EndProgram();
  void CloseWindow();
  void ShowPage(Page page);
  void SetNextEnabled(bool enabled);
  void SetNextCaption(const std::string& caption);
  void SetCopyLogVisible(bool visible);
  void SetCancelVisible(bool visible);
  // The run's reports, on the window's thread.
  void AddLog(const std::string& line);
  void RunProgressed(const RunProgress& progress);
  // The progress bar and status line follow the download's answer: its announced size,
  // then its body bytes so far.
  void httpWorkBegin(std::int64_t workCountMax);
  void httpWork(std::int64_t workCount);
  void RunEnded(RunEnd end);
  void ShowStatus();

  WizardView& view_;
  std::vector<std::string> args_;
  Clock clock_;
  std::string ProgramFile;
  std::unique_ptr<TUpdate> UpdateObj;
  std::unique_ptr<InstallSession> session_;  // this installation's lock, held until exit

  Page page_ = Page::Standard;
  bool nextEnabled_ = true;
  std::vector<std::string> log_;
  bool inNext_ = false;       // a Next step is under way; a second press is ignored
  bool runActive_ = false;    // the installation run is under way
  bool runReported_ = false;  // the run has reported its end (it may still clean up)
  bool searching_ = false;    // the request for update information is under way
  bool searchStopped_ = false;  // the user stopped it
  std::atomic<bool> planStopped_{false};  // the same, for the search's thread
  std::string offerSize_;                 // what the offer downloads (lblDownloadSize)
  InstallRun* run_ = nullptr;   // the run under way
  bool downloading_ = false;    // it has not reported a phase past its downloads
  bool endRequested_ = false;
  bool closed_ = false;

  std::int64_t progressMax_ = 0;
  RunStatus status_;
  std::string statusShown_;
};

}  // namespace vel
