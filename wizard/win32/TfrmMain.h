#pragma once
// The wizard window of the Windows build: the Win32 form showing what the flow
// (WizardFlow) decides, with the user's actions handed to the flow. Its Linux
// counterpart is qt::TfrmMain.

#include <string>
#include <vector>

#include "wizard/WizardFlow.h"
#include "wizard/win32/Win32Form.h"

namespace vel::win32 {

class TfrmMain : private FormEvents {
 public:
  // args: the program's arguments numbered from 1 (args[0] is argument 1).
  explicit TfrmMain(std::vector<std::string> args);

  WizardFlow& Flow() { return flow_; }
  Win32Form& Form() { return form_; }
  // Shows the window and handles its events until it has closed.
  void Run();

 private:
  void FormShow() override { flow_.FormShow(); }
  void btNextClick() override { flow_.btNextClick(); }
  void lblUpdateWebsiteClick() override { flow_.lblUpdateWebsiteClick(); }
  void btCopyLogClick() override { flow_.btCopyLogClick(); }
  void btCancelClick() override { flow_.btCancelClick(); }
  bool FormCloseQuery() override { return flow_.FormCloseQuery(); }

  Win32Form form_;
  WizardFlow flow_;
};

}  // namespace vel::win32
