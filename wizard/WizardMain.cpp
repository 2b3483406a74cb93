#include "wizard/WizardMain.h"

#include <QApplication>
#include <QWidget>

namespace vel {

int RunWizard(int& argc, char** argv, const std::vector<std::string>&) {
  QApplication app(argc, argv);
  QWidget w;  // placeholder window until the wizard form lands
  w.setWindowTitle("Vellumark Auto Update");
  w.resize(570, 413);
  w.show();
  app.exec();
  return 0;
}

}  // namespace vel
