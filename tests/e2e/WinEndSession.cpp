// win_end_session: the end of the session as Windows brings it to the wizard's window at
// a log-off, for the end-to-end test: WM_QUERYENDSESSION, then WM_ENDSESSION that ends the
// session anyway, as when the user chooses to log off regardless.
//
//   win_end_session
//
// Prints "Abfrage: <answer>" (1: the session may end now, 0: the window asks Windows to
// wait) and, once the window has answered the second message, "Ende". Exits 1 when there
// is no wizard window or it does not answer.
#include <windows.h>

#include <cstdio>

int main() {
  HWND window = FindWindowW(L"VellumarkUpdateForm", nullptr);
  if (!window) {
    std::printf("kein Fenster\n");
    return 1;
  }
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000, &answer)) {
    std::printf("keine Antwort auf WM_QUERYENDSESSION\n");
    return 1;
  }
  std::printf("Abfrage: %d\n", answer ? 1 : 0);
  std::fflush(stdout);
  DWORD_PTR ignored = 0;
  if (!SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 120000, &ignored) &&
      IsWindow(window)) {
    std::printf("keine Antwort auf WM_ENDSESSION\n");
    return 1;
  }
  std::printf("Ende\n");
  return 0;
}
