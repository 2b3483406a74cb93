#pragma once
// A window without a toolkit: it records what the wizard's flow asks it to show, so the
// flow's decisions can be tested on their own. Posted calls queue up as a window's
// events do and run when the flow lets the window handle its events.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/wizard/PagePrint.h"
#include "wizard/WizardView.h"

namespace vel::test {

class TestView : public WizardView {
 public:
  // --- what the window shows -----------------------------------------------------
  Page page = Page::Standard;  // the window opens on it
  std::vector<Page> pagesShown;
  bool nextEnabled = true;
  std::string nextCaption = "Weiter >";
  bool copyLogVisible = false;
  bool cancelVisible = false;
  std::map<ViewLabel, std::string> labels;
  std::optional<std::string> info;  // reInfo's text; nothing while it is hidden
  std::vector<std::string> log;
  std::int64_t progressMax = 0;
  std::int64_t progressValue = 0;
  std::vector<std::string> statusLines;  // every status line shown, in order
  bool busy = false;
  int busySpells = 0;
  bool open = true;

  // Runs whenever the flow lets the window handle its events (during a run), after each
  // posted call: a test acts there as a user would while the run works.
  std::function<void()> whileHandlingEvents;
  // Set: whoever posts waits until the window has handled the call (and the test its
  // turn). The run then goes on in step with the window, one report at a time.
  bool lockstep = false;

  std::string Label(ViewLabel label) const {
    auto it = labels.find(label);
    return it == labels.end() ? std::string() : it->second;
  }

  // --- WizardView ------------------------------------------------------------------
  void ShowPage(Page p) override {
    page = p;
    pagesShown.push_back(p);
  }
  void SetNextEnabled(bool enabled) override { nextEnabled = enabled; }
  void SetNextCaption(const std::string& caption) override { nextCaption = caption; }
  void SetCopyLogVisible(bool visible) override { copyLogVisible = visible; }
  void SetCancelVisible(bool visible) override { cancelVisible = visible; }
  void SetLabel(ViewLabel label, const std::string& text) override {
    labels[label] = text;
    if (label == ViewLabel::lblStatus) statusLines.push_back(text);
  }
  void ShowInfo(const std::string& text) override { info = text; }
  void AppendLog(const std::string& line) override { log.push_back(line); }
  void SetProgress(std::int64_t maximum, std::int64_t value) override {
    progressMax = maximum;
    progressValue = value;
  }
  void SetBusy(bool b) override {
    busySpells += b && !busy;
    busy = b;
  }
  void CloseWindow() override { open = false; }

  void Post(std::function<void()> call) override;
  void ProcessEvents(bool wait) override;

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::condition_variable handled_;
  std::deque<std::function<void()>> queue_;
  std::uint64_t postedCount_ = 0;
  std::uint64_t handledCount_ = 0;
};

}  // namespace vel::test
