#pragma once
// The window framework's side of the program's start.

#include <string>
#include <vector>

namespace vel {

// Installs the window framework's message boxes, plain messages and clipboard as the
// platform's user interface. The application object is created on first use; when no
// display can be opened, messages go to standard error instead.
void UseWindowUi(int& argc, char** argv);

// Wizard mode: creates the wizard form and runs the message loop until the window
// closes. args are the program's arguments numbered from 1 (args[0] is argument 1).
// Returns the process exit code (always 0).
int RunWizard(const std::vector<std::string>& args);

}  // namespace vel
