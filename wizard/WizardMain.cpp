#include "wizard/WizardMain.h"

#include <QApplication>
#include <QWidget>

namespace vel {

namespace {
int* g_argc = nullptr;
char** g_argv = nullptr;
}  // namespace

void UseWindowUi(int& argc, char** argv) {
  g_argc = &argc;
  g_argv = argv;
}

int RunWizard(const std::vector<std::string>&) {
  QApplication app(*g_argc, g_argv);
  QWidget w;  // placeholder window until the wizard form lands
  w.setWindowTitle("Vellumark Auto Update");
  w.resize(570, 413);
  w.show();
  app.exec();
  return 0;
}

}  // namespace vel
