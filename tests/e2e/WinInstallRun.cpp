// win_install_run: the installation on Windows headless, on the wizard's code path
// without its window: update information for the program file from the server, then
// the run under the installation's lock.
//
//   win_install_run <host:port> <program file>
//
// Prints the log; exits 0 only when the run succeeded.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "engine/TUpdate.h"
#include "engine/UpdateInformation.h"
#include "install/InstallHost.h"
#include "install/InstallRun.h"
#include "install/InstallSession.h"
#include "platform/Platform.h"

namespace {

class PrintingHost : public vel::InstallHost {
 public:
  bool succeeded = false;
  void AddLog(const std::string& line) override { std::printf("%s\n", line.c_str()); }
  void RunEnded(vel::RunEnd end) override { succeeded = end == vel::RunEnd::Succeeded; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Aufruf: win_install_run <Host:Port> <Programmdatei>\n");
    return 2;
  }
  try {
    vel::SetUpdateServerHost(argv[1]);
    const std::string programFile = vel::platform().ResolvePath(argv[2]);
    vel::TUpdate update;
    if (!update.LoadUpdateInformation(programFile)) {
      std::printf("Update-Informationen: %s\n", update.GetErrorText().c_str());
      return 1;
    }
    std::printf("Installiert %s, angeboten %s\n", update.ReadFileVersion(programFile).c_str(),
                update.GetNewVersion().c_str());
    if (!update.IsUpdateNeeded()) return 1;
    const std::string dir = vel::DirectoryPart(programFile);
    const vel::SessionStart session = vel::StartInstallSession(dir);
    if (!session) return 1;
    PrintingHost host;
    vel::InstallRun(host, update.GetUpdateFiles(), dir).InstallUpdate();
    return host.succeeded ? 0 : 1;
  } catch (const std::exception& e) {
    std::printf("Fehler: %s\n", e.what());
    return 1;
  }
}
