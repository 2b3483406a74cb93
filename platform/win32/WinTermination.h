#pragma once
// The end of a Windows session (log-off, shutdown, restart) as the program's window hears
// it: WM_QUERYENDSESSION, then WM_ENDSESSION. While an installation run holds the end of
// the process (Platform::HoldTermination), the session's end is noted as a request to end
// the process, so the run stops at its next consistent point and rolls back, as SIGTERM
// does on Linux; Windows is asked to wait meanwhile, with a reason the user reads. When no
// run holds it, the session ends at once.

#include <functional>

#include "platform/win32/Win32.h"

namespace vel {

// The reason Windows shows while the program keeps the session from ending.
extern const wchar_t kSessionEndWaitReason[];

// The answer to WM_QUERYENDSESSION for window: true when the session may end now. While a
// run holds the end of the process: notes the request, gives Windows the reason to wait
// (on systems that take one) and answers false.
bool AnswerSessionEndQuery(HWND window);

// WM_ENDSESSION for window. When the session ends and a run holds the end of the process,
// returns only once the run has let go of it, calling pump meanwhile to keep the window's
// messages moving (pump waits for the next message itself), and once more after. Then,
// whether the session ends or not, the reason given to Windows is taken back.
void AwaitSessionEnd(HWND window, bool ending, const std::function<void(bool wait)>& pump);

// Whether a run holds the end of the process now.
bool TerminationHeld();

}  // namespace vel
