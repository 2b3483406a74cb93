#pragma once
// Requests to end the process (SIGTERM at shutdown, SIGHUP at logout, SIGINT) held back
// while an installation run must reach a consistent state.

namespace vel {

// While held, such a request is only noted; otherwise it ends the process as usual.
// A noted request stays noted: whoever released the hold ends the process in order.
void HoldTerminationSignals(bool hold);
bool TerminationSignalled();

}  // namespace vel
