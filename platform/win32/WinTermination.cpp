// Requests to end the process on Windows, held while an installation run reaches a
// consistent state, as SIGTERM, SIGHUP and SIGINT are on Linux:
// - The end of the session (log-off, shutdown) reaches the window as WM_QUERYENDSESSION:
//   while held, the request is noted and Windows is asked to wait with
//   ShutdownBlockReasonCreate; the run stops at its next consistent point and rolls back
//   (or finishes, once old files have moved), then the program ends and the session with
//   it. A WM_ENDSESSION that ends the session anyway returns only once the run has let go.
// - Ctrl+C and Ctrl+Break in a console the program was started from are only noted. The
//   closing of that console ends the process as soon as the handler returns, so the
//   handler returns once the run has let go (Windows grants it a few seconds). Log-off
//   and shutdown reach a console handler only in programs without user32, never here.
// - The windowless helper holds the end only while it finishes or undoes a cut-off run;
//   a session ending meanwhile cuts that off, and the next start finishes it from the
//   journal.
// Without a hold, every such request ends the process at once, as before.

#include "platform/win32/WinTermination.h"

#include <atomic>
#include <mutex>

#include "platform/NativePlatform.h"

namespace vel {

const wchar_t kSessionEndWaitReason[] =
    L"Das Update wird abgeschlossen oder zur\u00fcckgenommen \u2026";

namespace {

std::atomic<bool> g_requested{false};
std::mutex g_holdMutex;
int g_holds = 0;  // under g_holdMutex
// Set while nothing holds the end of the process.
HANDLE Released() {
  static const HANDLE released = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  return released;
}

// Windows Vista's calls, looked up so that the program still starts where they are missing.
using ReasonCreateFn = BOOL(WINAPI*)(HWND, LPCWSTR);
using ReasonDestroyFn = BOOL(WINAPI*)(HWND);

template <class Fn>
Fn User32Function(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

void WaitForRelease() {
  if (HANDLE released = Released()) WaitForSingleObject(released, INFINITE);
}

BOOL WINAPI Note(DWORD event) {
  g_requested.store(true);
  // After these the system ends the process as soon as the handler returns.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    WaitForRelease();
  return TRUE;  // handled: the process goes on to a consistent state
}

}  // namespace

void NativePlatform::HoldTermination(bool hold) {
  std::lock_guard<std::mutex> lock(g_holdMutex);
  if (hold) {
    if (g_holds++ > 0) return;
    if (HANDLE released = Released()) ResetEvent(released);
    SetConsoleCtrlHandler(Note, TRUE);
    return;
  }
  if (g_holds == 0 || --g_holds > 0) return;
  SetConsoleCtrlHandler(Note, FALSE);
  if (HANDLE released = Released()) SetEvent(released);
}

bool NativePlatform::TerminationRequested() { return g_requested.load(); }

bool TerminationHeld() {
  std::lock_guard<std::mutex> lock(g_holdMutex);
  return g_holds > 0;
}

bool AnswerSessionEndQuery(HWND window) {
  if (!TerminationHeld()) return true;
  g_requested.store(true);
  static const auto create = User32Function<ReasonCreateFn>("ShutdownBlockReasonCreate");
  if (create) create(window, kSessionEndWaitReason);
  return false;
}

void AwaitSessionEnd(HWND window, bool ending, const std::function<void(bool wait)>& pump) {
  if (ending && TerminationHeld()) {
    g_requested.store(true);
    while (TerminationHeld()) pump(true);
    pump(false);  // what the run reported last
  }
  static const auto destroy = User32Function<ReasonDestroyFn>("ShutdownBlockReasonDestroy");
  if (destroy) destroy(window);
}

}  // namespace vel
