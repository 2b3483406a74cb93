#include <string>
#include <vector>

#include "wizard/WizardMain.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  vel::UseWindowUi(argc, argv);
  vel::RunWizard(args);
  return 0;
}
