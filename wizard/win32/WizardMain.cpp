// The Windows build's side of the program's start: boxes, messages and the clipboard are
// the platform's own (MessageBoxW), and the wizard is the Win32 window.
#include "wizard/WizardMain.h"

#include "wizard/win32/TfrmMain.h"

namespace vel {

void UseWindowUi(int&, char**) {}

int RunWizard(const std::vector<std::string>& args) {
  win32::TfrmMain form(args);
  form.Run();
  return 0;
}

}  // namespace vel
