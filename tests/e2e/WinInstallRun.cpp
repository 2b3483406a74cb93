// win_install_run: the installation on Windows headless, on the wizard's code path
// without its window: update information for the program file from the server, then
// the run under the installation's lock.
//
//   win_install_run <host:port> <program file> [--log-off]
//
// With --log-off the session ends while the files download: the run works on a thread of
// its own while a window of this program answers the end of the session as the wizard's
// does; once the first bytes have arrived, another thread brings it WM_QUERYENDSESSION
// and then WM_ENDSESSION, as Windows does when the user logs off regardless. Prints
// "Abfrage: <answer>" for the first message.
//
// Prints the log; exits 0 only when the run succeeded.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "engine/TUpdate.h"
#include "engine/UpdateInformation.h"
#include "install/InstallHost.h"
#include "install/InstallRun.h"
#include "install/InstallSession.h"
#include "platform/Platform.h"
#include "platform/win32/Win32.h"
#include "platform/win32/WinTermination.h"

namespace {

class PrintingHost : public vel::InstallHost {
 public:
  bool succeeded = false;
  std::atomic<bool> bodyArrived{false};
  void AddLog(const std::string& line) override {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  void RunEnded(vel::RunEnd end) override { succeeded = end == vel::RunEnd::Succeeded; }
  void Progress(const vel::RunProgress& progress) override {
    if (progress.step == vel::RunProgress::Step::BodyReceived) bodyArrived = true;
  }
};

// Keeps the thread's messages moving; waits up to 50 ms for the next when asked to.
void Pump(bool wait) {
  if (wait) MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

LRESULT CALLBACK SessionWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_QUERYENDSESSION:
      return vel::AnswerSessionEndQuery(hwnd) ? TRUE : FALSE;
    case WM_ENDSESSION:
      vel::AwaitSessionEnd(hwnd, wParam != FALSE, Pump);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// The run on a thread of its own, the session ended from another once bytes arrive.
void RunThroughLogOff(PrintingHost& host, vel::TUpdateFiles& files, const std::string& dir) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = SessionWindow;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VellumarkInstallRunSession";
  RegisterClassW(&wc);
  HWND window = CreateWindowW(wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                              wc.hInstance, nullptr);
  std::atomic<bool> runDone{false}, sessionDone{false};
  std::thread run([&] {
    vel::InstallRun(host, files, dir).InstallUpdate();
    runDone = true;
  });
  std::thread session([&] {
    while (!host.bodyArrived && !runDone) Sleep(10);
    if (host.bodyArrived) {
      DWORD_PTR answer = 1;
      SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &answer);
      std::printf("Abfrage: %d\n", answer ? 1 : 0);
      std::fflush(stdout);
      SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
      std::printf("Ende der Sitzung beantwortet\n");
      std::fflush(stdout);
    }
    sessionDone = true;
  });
  while (!runDone || !sessionDone) Pump(true);
  run.join();
  session.join();
  DestroyWindow(window);
}

}  // namespace

int main(int argc, char** argv) {
  const bool logOff = argc == 4 && std::strcmp(argv[3], "--log-off") == 0;
  if (argc != 3 && !logOff) {
    std::fprintf(stderr, "Aufruf: win_install_run <Host:Port> <Programmdatei> [--log-off]\n");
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
    if (logOff) RunThroughLogOff(host, update.GetUpdateFiles(), dir);
    else vel::InstallRun(host, update.GetUpdateFiles(), dir).InstallUpdate();
    return host.succeeded ? 0 : 1;
  } catch (const std::exception& e) {
    std::printf("Fehler: %s\n", e.what());
    return 1;
  }
}
