#include "app/HelperMode.h"

#include "engine/UpdateInformation.h"
#include "install/InstallSession.h"
#include "platform/Platform.h"
#include "platform/UserInterface.h"

namespace vel {

bool SelectsUninstallHelper(const CommandLine& commandLine) {
  return commandLine.ParamStr(1) == "-uninstallHelper";
}

void RecoverBeforeHelper(const std::string& WatchFile) {
  if (WatchFile.empty()) return;
  const std::string dir = DirectoryPart(platform().ResolvePath(WatchFile));
  if (dir.empty()) return;
  InstallSession session(dir);
  // A wizard at work on this installation finishes its own run; the helper goes on.
  if (session.state() == InstallSession::State::Busy || session.recovery().reason.empty()) return;
  ui().MessageBox(session.recovery().reason, "Auto Update",
                  session.state() == InstallSession::State::Ready ? MsgIcon::Information
                                                                  : MsgIcon::Error,
                  MsgButtons::Ok);
}

void RunUninstallHelper(const std::string& WatchFile, const std::string& StartFile) {
  Platform& os = platform();
  RecoverBeforeHelper(WatchFile);
  if (!os.FileExists(WatchFile)) {
    ui().ShowMessage("No Watchfile found!", ApplicationTitle(os.OwnProgramFile()));
    return;
  }
  if (!os.FileExists(StartFile)) {
    ui().ShowMessage("No Startfile found!", ApplicationTitle(os.OwnProgramFile()));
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
