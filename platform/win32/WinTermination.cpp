// Requests to end the process on Windows that reach a program without a window: Ctrl+C,
// Ctrl+Break and the closing of its console. While held they are only noted. (A
// session's end reaches a windowed program as WM_QUERYENDSESSION; the window answers it.)

#include "platform/win32/Win32.h"

#include "platform/NativePlatform.h"

namespace vel {

namespace {

volatile LONG g_requested = 0;
int g_holds = 0;

BOOL WINAPI Note(DWORD) {
  InterlockedExchange(&g_requested, 1);
  return TRUE;  // handled: the process goes on to a consistent state
}

}  // namespace

void NativePlatform::HoldTermination(bool hold) {
  if (hold) {
    if (g_holds++ == 0) SetConsoleCtrlHandler(Note, TRUE);
    return;
  }
  if (g_holds == 0 || --g_holds > 0) return;
  SetConsoleCtrlHandler(Note, FALSE);
}

bool NativePlatform::TerminationRequested() { return InterlockedCompareExchange(&g_requested, 0, 0) != 0; }

}  // namespace vel
