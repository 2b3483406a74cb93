#include "wizard/WizardMain.h"

#include <QApplication>

#include <cstdio>
#include <memory>

#include "platform/UserInterface.h"
#include "wizard/qt/QtUi.h"
#include "wizard/qt/TfrmMain.h"

namespace vel {

namespace {
std::string g_programName = "update";
}  // namespace

void UseWindowUi(int& argc, char** argv) {
  if (argc > 0 && argv && argv[0]) g_programName = argv[0];
  // Without a display the platform's standard-error stand-in stays in place.
  if (!DisplayConfigured()) return;
  static QtUi qtUi(g_programName);
  static ScopedUi installed(qtUi);
}

int RunWizard(const std::vector<std::string>& args) {
  if (!DisplayConfigured()) {
    std::fprintf(stderr, "%s\n", kNoDisplayMessage);
    return 0;
  }
  EnsureApplication(g_programName);
  {
    qt::TfrmMain form(args);
    form.show();
    QApplication::exec();  // ends when the window has closed
  }
  return 0;
}

}  // namespace vel
