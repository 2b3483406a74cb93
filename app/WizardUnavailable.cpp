// The Windows build's wizard mode until the wizard window is built for Windows: a box
// that says so. The helper mode, --help and --version are complete.
#include "platform/Platform.h"
#include "wizard/WizardMain.h"

namespace vel {

// Boxes are the platform's own (MessageBoxW); there is no framework to set up.
void UseWindowUi(int&, char**) {}

int RunWizard(const std::vector<std::string>&) {
  platform().MessageBox(
      "Das Fenster des Update-Assistenten ist in diesem Build von update.exe noch nicht "
      "enthalten.\rDieser Build kann nur als Deinstallationshelfer (-uninstallHelper) "
      "arbeiten.",
      "Auto Update", MsgIcon::Information, MsgButtons::Ok);
  return 0;
}

}  // namespace vel
