#include "platform/posix/Termination.h"

#include <signal.h>


namespace vel {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

volatile sig_atomic_t g_requested = 0;  // the signal number that came, 0 for none
int g_holds = 0;
struct sigaction g_previous[3];

void Note(int signal) { g_requested = signal; }

}  // namespace

void HoldTerminationSignals(bool hold) {
  if (hold) {
    if (g_holds++ > 0) return;
    struct sigaction action {};
    action.sa_handler = Note;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking call returns, so the caller can look at the request.
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
    return;
  }
  if (g_holds == 0 || --g_holds > 0) return;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
}

bool TerminationSignalled() { return g_requested != 0; }

}  // namespace vel
