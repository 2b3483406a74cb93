// The program's entry: "-uninstallHelper <watch file> <start file>" runs the helper,
// "--help" and "--version" print and end, anything else runs the wizard. Every outcome
// ends with exit code 0.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "app/HelperMode.h"
#include "app/ProgramInfo.h"
#include "engine/TUpdate.h"
#include "platform/Platform.h"
#include "platform/ProgramStart.h"
#include "platform/UpdateHostOverride.h"
#include "wizard/WizardMain.h"

namespace {

void ReportFatal(const std::string& message) {
  vel::AttachParentConsole();
  std::fprintf(stderr, "%s: %s\n", vel::ApplicationTitle(vel::platform().OwnProgramFile()).c_str(),
               message.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  vel::LoadLibrariesFromSystemFolderOnly();
  try {
    // Taken before the window framework may strip its own options from argv.
    const vel::CommandLine commandLine = vel::ProgramCommandLine(argc, argv);
    if (const auto host = vel::UpdateHostOverride()) vel::SetUpdateServerHost(*host);
    switch (vel::SelectsInfo(commandLine)) {
      case vel::InfoRequest::Help:
        vel::AttachParentConsole();
        std::cout << vel::UsageText(vel::UpdateServerHost()) << std::flush;
        return 0;
      case vel::InfoRequest::Version:
        vel::AttachParentConsole();
        std::cout << vel::VersionText() << std::flush;
        return 0;
      case vel::InfoRequest::None:
        break;
    }
    vel::UseWindowUi(argc, argv);
    if (vel::SelectsUninstallHelper(commandLine))
      vel::RunUninstallHelper(commandLine.ParamStr(2), commandLine.ParamStr(3));
    else
      vel::RunWizard(commandLine.Arguments());
  } catch (const std::exception& e) {
    ReportFatal(e.what());
  } catch (...) {
    ReportFatal("Unbekannter Fehler");
  }
  return 0;
}
