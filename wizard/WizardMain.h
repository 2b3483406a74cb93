#pragma once
// Wizard mode: creates the application object and the wizard form, runs the message
// loop until the window closes. args are the program's arguments, numbered from 1.

#include <string>
#include <vector>

namespace vel {

int RunWizard(int& argc, char** argv, const std::vector<std::string>& args);

}  // namespace vel
