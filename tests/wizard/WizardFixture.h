#pragma once
// The Qt window, started as Vellumark starts it, on the flow's fixture: proves that the
// window draws what the flow decides and passes the user's actions on.

#include <memory>
#include <string>
#include <vector>

#include "tests/wizard/FlowFixture.h"
#include "tests/wizard/PagePrint.h"
#include "wizard/qt/TfrmMain.h"

namespace vel::test {

class WizardFixture : public FlowFixture {
 protected:
  // The window, shown, with its start checks done.
  std::unique_ptr<qt::TfrmMain> OpenWindow(const std::vector<std::string>& args);
  std::unique_ptr<qt::TfrmMain> OpenWindow() { return OpenWindow({"-enableUpdate", programFile}); }
  // Clicks Next with the mouse, as a user does; nothing happens while it is disabled.
  static void ClickNext(qt::TfrmMain& form);
  // The lines memoLog shows.
  static std::vector<std::string> LogLines(const qt::TfrmMain& form);
};

}  // namespace vel::test
