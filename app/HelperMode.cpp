#include "app/HelperMode.h"

#include "platform/Platform.h"

namespace vel {

bool SelectsUninstallHelper(const CommandLine& commandLine) {
  return commandLine.ParamStr(1) == "-uninstallHelper";
}

void RunUninstallHelper(const std::string& WatchFile, const std::string& StartFile) {
  Platform& os = platform();
  if (!os.FileExists(WatchFile)) {
    os.ShowMessage("No Watchfile found!");
    return;
  }
  if (!os.FileExists(StartFile)) {
    os.ShowMessage("No Startfile found!");
    return;
  }
  // The file is typically held open by the program being uninstalled; there is no limit
  // on how long that may take.
  bool done = false;
  while (!done) {
    os.Sleep(1000);
    os.DeleteFile(WatchFile);
    if (!os.FileExists(WatchFile)) {
      os.ShellOpen(StartFile);
      done = true;
    }
  }
}

}  // namespace vel
