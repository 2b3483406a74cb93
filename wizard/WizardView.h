#pragma once
// How the wizard's flow is drawn: whatever window toolkit shows the form implements this.
// The flow calls it on the window's thread only, except Post. Texts are UTF-8; the
// controls keep the names the form gives them.

#include <cstdint>
#include <functional>
#include <string>

#include "wizard/Page.h"

namespace vel {

// The labels whose captions the flow sets.
enum class ViewLabel {
  lblOwnVersion,
  lblNewVersion,
  lblProgramDir,     // a folder: drawn shortened in the middle when it does not fit
  lblDownloadSize,   // on "step1": how much the update downloads
  lblUpdateWebsite,
  lblStatus,         // the line under the progress bar on "step2"
};

class WizardView {
 public:
  virtual ~WizardView() = default;

  virtual void ShowPage(Page page) = 0;
  virtual void SetNextEnabled(bool enabled) = 0;
  virtual void SetNextCaption(const std::string& caption) = 0;
  virtual void SetCopyLogVisible(bool visible) = 0;
  // btCancel, beside Next while what is under way can still be stopped.
  virtual void SetCancelVisible(bool visible) = 0;
  virtual void SetLabel(ViewLabel label, const std::string& text) = 0;
  // Shows reInfo with the text: formatted when it is RTF, else as lines ("\r" breaks a
  // line). Throws when it can be shown neither way.
  virtual void ShowInfo(const std::string& text) = 0;
  virtual void AppendLog(const std::string& line) = 0;
  // The progress bar: maximum (0 while unknown) and value, in bytes.
  virtual void SetProgress(std::int64_t maximum, std::int64_t value) = 0;
  // While set, the window shows that it waits for something in the background and can
  // still be used (the arrow with a wait symbol).
  virtual void SetBusy(bool busy) = 0;
  // Closes the window; the program ends once it is closed.
  virtual void CloseWindow() = 0;

  // Runs call on the window's thread, soon, in the order posted. May be called from any
  // thread.
  virtual void Post(std::function<void()> call) = 0;
  // Handles the window's pending events and posted calls; with wait, first waits until
  // there is at least one.
  virtual void ProcessEvents(bool wait) = 0;
};

}  // namespace vel
