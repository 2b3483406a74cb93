#include "wizard/WizardFlow.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>

#include "engine/UpdateInformation.h"
#include "install/DownloadPlan.h"
#include "install/InstallPaths.h"
#include "install/InstallRun.h"
#include "platform/PathRules.h"
#include "platform/Platform.h"
#include "platform/UserInterface.h"
#include "platform/WebAddress.h"
#include "wizard/AdminCheck.h"
#include "wizard/ErrorReport.h"
#include "wizard/LineMarkers.h"
#include "wizard/WizardTexts.h"

namespace vel {

using namespace texts;

namespace {

// The run posts download progress at most this often, so that drawing never slows the
// transfer down and the window's queue never fills up with it.
constexpr std::chrono::milliseconds kProgressInterval(30);

std::string Argument(const std::vector<std::string>& args, std::size_t number) {
  return number >= 1 && number <= args.size() ? args[number - 1] : std::string();
}

// While the request for update information waits, the window says so.
class Busy {
 public:
  explicit Busy(WizardView& view) : view_(view) { view_.SetBusy(true); }
  ~Busy() { view_.SetBusy(false); }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  WizardView& view_;
};

}  // namespace

// The run's host on the run's own thread: every report goes to the window's thread, in
// the order the run made it; of the body bytes arriving, at most one report per
// kProgressInterval, and the one that completes an announced size.
class WizardFlow::RunHost : public InstallHost {
 public:
  explicit RunHost(WizardFlow& flow) : flow_(flow) {}
  void AddLog(const std::string& line) override {
    flow_.view_.Post([&flow = flow_, line] { flow.AddLog(line); });
  }
  void RunEnded(RunEnd end) override {
    flow_.view_.Post([&flow = flow_, end] { flow.RunEnded(end); });
  }
  void Progress(const RunProgress& progress) override {
    if (progress.step == RunProgress::Step::BodyReceived) {
      const auto now = std::chrono::steady_clock::now();
      const bool complete = progress.announced > 0 && progress.received >= progress.announced;
      if (!complete && now - lastPost_ < kProgressInterval) return;
      lastPost_ = now;
    } else if (progress.step == RunProgress::Step::AnswerBegun) {
      lastPost_ = std::chrono::steady_clock::now();
    }
    flow_.view_.Post([&flow = flow_, progress] { flow.RunProgressed(progress); });
  }

 private:
  WizardFlow& flow_;
  std::chrono::steady_clock::time_point lastPost_;
};

double WizardFlow::SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

WizardFlow::WizardFlow(WizardView& view, std::vector<std::string> args, Clock clock)
    : view_(view), args_(std::move(args)), clock_(std::move(clock)) {}

WizardFlow::~WizardFlow() = default;

void WizardFlow::FormShow() {
  Guarded([this] {
    if (Argument(args_, 1) != "-enableUpdate") {
      ui().MessageBox(kManualStart, "Vellumark", MsgIcon::Error, MsgButtons::Ok);
      return EndProgram();
    }
    const std::string file = Argument(args_, 2);
    // The real file, links followed: started through a link elsewhere (bin/vellumark),
    // the update must still land beside the program itself.
    ProgramFile = platform().ResolvePath(file);
    // Before anything else, also before the program file is looked for: an earlier run
    // cut off here is finished or undone (it may be what took the program file), and a
    // second wizard for the same installation stops.
    const std::string dir = DirectoryPart(ProgramFile);
    if (!file.empty() && !dir.empty() && platform().Examine(dir).kind == EntryFacts::Kind::Directory) {
      SessionStart start = StartInstallSession(dir);
      if (!start) return EndProgram();
      session_ = std::move(start.session);
    }
    if (!platform().FileExists(file)) {
      session_.reset();
      ui().MessageBox(kProgramFileMissing, "Auto Update", MsgIcon::Error, MsgButtons::Ok);
      return EndProgram();
    }
    if (!session_) {
      SessionStart start = StartInstallSession(dir);
      if (!start) return EndProgram();
      session_ = std::move(start.session);
    }
    ShowPage(Page::Standard);
    UpdateObj = std::make_unique<TUpdate>();
  });
}

void WizardFlow::btNextClick() {
  if (inNext_) {
    // Next reads "Beenden" while the run still removes what it left: the program ends
    // as soon as the run is through.
    if (runActive_ && runReported_ && nextEnabled_) endRequested_ = true;
    return;
  }
  if (!nextEnabled_) return;
  inNext_ = true;
  Guarded([this] {
    switch (page_) {
      case Page::Standard: return CheckAndOffer();
      case Page::step1: return OfferUpdate();
      default: return EndProgram();
    }
  });
  inNext_ = false;
  runActive_ = false;
  // A close request that came during the run takes effect now that it has ended.
  if (endRequested_) CloseWindow();
}

void WizardFlow::CheckAndOffer() {
  // Not pressable again while the step waits for the server or a box.
  SetNextEnabled(false);
  struct Reenable {
    WizardFlow* flow;
    ~Reenable() { flow->SetNextEnabled(true); }
  } reenable{this};

  if (!IsAdmin() && ui().MessageBox(kRightsWarning, "AutoUpdate", MsgIcon::Question,
                                          MsgButtons::YesNo) != MsgResult::Yes)
    return EndProgram();
  if (!UpdateObj) throw std::runtime_error("Das Update wurde nicht gestartet");
  // Whatever the group membership says, what counts is whether this process can change
  // the program folder: if not, the user learns why before the server is asked.
  if (const FolderAccess refused = CheckWriteAccess({DirectoryPart(ProgramFile)}); !refused)
    return RefuseRun(refused);

  const bool loaded = FetchUpdateInformation();
  if (searchStopped_ && !loaded) AddLog(kSearchStopped);
  // Closed meanwhile: nothing more is shown, the window closes once this step is over.
  if (endRequested_) return;
  if (!loaded) {
    if (searchStopped_) return;
    ui().MessageBox(kNotLoaded + UpdateObj->GetErrorText(), "Auto Update", MsgIcon::Error,
                          MsgButtons::Ok);
    return;
  }
  if (!UpdateObj->IsUpdateNeeded()) return ShowPage(Page::noUpdateNeeded);

  view_.SetLabel(ViewLabel::lblNewVersion, UpdateObj->GetNewVersion());
  view_.SetLabel(ViewLabel::lblOwnVersion, UpdateObj->ReadFileVersion(ProgramFile));
  view_.SetLabel(ViewLabel::lblProgramDir, UserPath(DirectoryPart(ProgramFile)));
  view_.SetLabel(ViewLabel::lblDownloadSize, offerSize_);
  const std::string info = UpdateObj->GetInfo();
  if (!info.empty()) view_.ShowInfo(ExpandLineMarkers(info));
  ShowPage(Page::step1);
}

bool WizardFlow::FetchUpdateInformation() {
  TUpdate& engine = *UpdateObj;
  bool loaded = false;
  bool finished = false;
  std::exception_ptr escaped;
  searching_ = true;
  searchStopped_ = false;
  planStopped_ = false;
  offerSize_.clear();
  SetCancelVisible(true);
  {
    Busy busy(view_);
    std::thread worker([this, &engine, &loaded, &finished, &escaped] {
      try {
        loaded = engine.LoadUpdateInformation(ProgramFile);
        if (loaded) offerSize_ = PlanOffer(engine);
      } catch (...) {
        escaped = std::current_exception();
      }
      view_.Post([&finished] { finished = true; });
    });
    // The window lives on while the request waits; nothing here throws.
    while (!finished) view_.ProcessEvents(true);
    worker.join();
  }
  searching_ = false;
  SetCancelVisible(false);
  // A stopped engine object stays stopped: the next search asks with a new one.
  if (searchStopped_) UpdateObj = std::make_unique<TUpdate>();
  if (escaped) std::rethrow_exception(escaped);
  // Stopped while the installed files were read: stopped all the same.
  return loaded && !searchStopped_;
}

// On the search's thread, once the answer is in: what the offer will download, from the
// installed files' hashes. The run decides again for itself.
std::string WizardFlow::PlanOffer(TUpdate& engine) {
  if (!engine.IsUpdateNeeded() || !engine.GetUpdateWebsite().empty()) return {};
  const TUpdateFiles& files = engine.GetUpdateFiles();
  std::vector<std::string> targets;
  for (CheckedTarget& target : CheckTargets(files, DirectoryPart(ProgramFile)))
    targets.push_back(target ? std::move(target.path) : std::string());
  const DownloadPlan plan =
      PlanDownloads(files, targets, [this](std::size_t) { return !planStopped_.load(); });
  return DownloadSizeText(plan.travel, plan.full);
}

void WizardFlow::OfferUpdate() {
  const std::string website = UpdateObj->GetUpdateWebsite();
  if (!website.empty()) {
    view_.SetLabel(ViewLabel::lblUpdateWebsite, website);
    ShowPage(Page::updateWebsite);
    SetNextCaption("Beenden");
    return;
  }
  // Every folder the run changes, checked once more right before it starts (the answer
  // names the target folders): a run that cannot write does not start, nothing changes.
  std::vector<std::string> targets;
  for (CheckedTarget& target : CheckTargets(UpdateObj->GetUpdateFiles(), DirectoryPart(ProgramFile)))
    if (target) targets.push_back(std::move(target.path));
  if (const FolderAccess refused = CheckWriteAccess(RunFolders(DirectoryPart(ProgramFile), targets));
      !refused)
    return RefuseRun(refused);
  Install();
}

// The box says why; a wizard started again with administrator rights takes over this
// installation's lock, so it is let go first. This wizard ends either way.
void WizardFlow::RefuseRun(const FolderAccess& refused) {
  ReportUnwritable(refused, args_, [this] { session_.reset(); });
  EndProgram();
}

void WizardFlow::Install() {
  ShowPage(Page::step2);
  SetNextEnabled(false);
  SetCopyLogVisible(true);
  status_ = RunStatus{};
  statusShown_.clear();
  view_.SetLabel(ViewLabel::lblStatus, "");
  RunHost host(*this);
  InstallRun run(host, UpdateObj->GetUpdateFiles(), DirectoryPart(ProgramFile));
  runActive_ = true;
  runReported_ = false;
  run_ = &run;
  downloading_ = true;
  SetCancelVisible(true);
  bool finished = false;
  std::thread worker([this, &run, &finished] {
    std::string escaped;
    try {
      run.InstallUpdate();
    } catch (const std::exception& e) {
      escaped = e.what();
    } catch (...) {
      escaped = "Unbekannter Fehler";
    }
    view_.Post([&finished, escaped] {
      if (!escaped.empty()) ReportError(escaped);
      finished = true;
    });
  });
  // The window lives on while the run works; nothing here throws.
  while (!finished) view_.ProcessEvents(true);
  worker.join();
  run_ = nullptr;
  downloading_ = false;
  SetCancelVisible(false);
  // A logout or shutdown during the run waited for its end; now it may have its way.
  if (platform().TerminationRequested()) EndProgram();
}

void WizardFlow::RunEnded(RunEnd end) {
  runReported_ = true;
  downloading_ = false;
  SetCancelVisible(false);
  if (end == RunEnd::Succeeded) {
    SetCopyLogVisible(false);
    SetNextEnabled(true);
    ShowPage(Page::updateFinished);
  } else {
    SetNextEnabled(true);
  }
  SetNextCaption("Beenden");
  status_.Ended(end);
  ShowStatus();
}

void WizardFlow::RunProgressed(const RunProgress& progress) {
  switch (progress.step) {
    case RunProgress::Step::Begin:
      if (progress.phase != RunPhase::Download && downloading_) {
        downloading_ = false;
        SetCancelVisible(false);
      }
      status_.Phase(progress, clock_());
      return ShowStatus();
    case RunProgress::Step::AnswerBegun: return httpWorkBegin(progress.announced);
    case RunProgress::Step::BodyReceived: return httpWork(progress.received);
  }
}

void WizardFlow::lblUpdateWebsiteClick() {
  Guarded([this] {
    if (!UpdateObj) return;
    // The address comes from the server and the wizard usually runs as administrator:
    // only a web address goes to the browser, never a local program or file.
    const std::string address = UpdateObj->GetUpdateWebsite();
    if (!IsWebAddress(address)) {
      ui().MessageBox(kNotAWebAddressBefore + address + kNotAWebAddressAfter, "Auto Update",
                            MsgIcon::Error, MsgButtons::Ok);
      return;
    }
    if (!platform().OpenUrl(address))
      ui().MessageBox(kNoUrlOpenerBefore + address + kNoUrlOpenerAfter, "Auto Update",
                            MsgIcon::Error, MsgButtons::Ok);
  });
}

void WizardFlow::btCopyLogClick() {
  Guarded([this] {
    std::string text;
    for (const std::string& entry : log_) {
      // One line of the log per line of text, each ended as the clipboard expects.
      std::size_t from = 0;
      for (std::size_t nl; (nl = entry.find('\n', from)) != std::string::npos; from = nl + 1)
        text.append(entry, from, nl - from).append("\r\n");
      text.append(entry, from).append("\r\n");
    }
    ui().SetClipboardText(text);
    ui().MessageBox(kLogCopied, "Auto Update", MsgIcon::Information, MsgButtons::Ok);
  });
}

void WizardFlow::btCancelClick() {
  Guarded([this] { StopUnderWay(); });
}

bool WizardFlow::Stoppable() const {
  return (searching_ && !searchStopped_) || (run_ && downloading_);
}

// The search ends without an answer; the run rolls back unless it has just gone past its
// downloads, and then finishes as it would have.
void WizardFlow::StopUnderWay() {
  if (!Stoppable()) return;
  if (searching_) {
    searchStopped_ = true;
    planStopped_ = true;
    UpdateObj->Cancel();
  } else {
    run_->Cancel();
    downloading_ = false;
  }
  SetCancelVisible(false);
}

void WizardFlow::httpWorkBegin(std::int64_t workCountMax) {
  progressMax_ = std::max<std::int64_t>(workCountMax, 0);
  view_.SetProgress(progressMax_, 0);
  status_.WorkBegin(workCountMax, clock_());
  ShowStatus();
}

void WizardFlow::httpWork(std::int64_t workCount) {
  view_.SetProgress(progressMax_, std::clamp<std::int64_t>(workCount, 0, progressMax_));
  status_.Work(workCount, clock_());
  ShowStatus();
}

void WizardFlow::ShowStatus() {
  if (status_.Text() == statusShown_) return;
  statusShown_ = status_.Text();
  view_.SetLabel(ViewLabel::lblStatus, statusShown_);
}

void WizardFlow::AddLog(const std::string& line) {
  log_.push_back(line);
  view_.AppendLog(line);
}

void WizardFlow::ShowPage(Page page) {
  page_ = page;
  view_.ShowPage(page);
}

void WizardFlow::SetNextEnabled(bool enabled) {
  nextEnabled_ = enabled;
  view_.SetNextEnabled(enabled);
}

void WizardFlow::SetNextCaption(const std::string& caption) { view_.SetNextCaption(caption); }

void WizardFlow::SetCopyLogVisible(bool visible) { view_.SetCopyLogVisible(visible); }

void WizardFlow::SetCancelVisible(bool visible) { view_.SetCancelVisible(visible); }

void WizardFlow::EndProgram() {
  endRequested_ = true;
  if (!runActive_) CloseWindow();
}

void WizardFlow::CloseWindow() {
  if (closed_) return;
  closed_ = true;
  view_.CloseWindow();
}

bool WizardFlow::FormCloseQuery() {
  if (Stoppable()) {
    const char* question = searching_ ? kStopSearchQuestion : kStopUpdateQuestion;
    const bool stop = ui().MessageBox(question, "Auto Update", MsgIcon::Question, MsgButtons::YesNo) ==
                      MsgResult::Yes;
    endRequested_ = true;
    if (stop) StopUnderWay();
    return false;
  }
  endRequested_ = true;
  if (searching_) return false;
  // The run must reach its end (rollback and clean-up included) before the program may.
  if (runActive_) return false;
  closed_ = true;
  return true;
}

}  // namespace vel
