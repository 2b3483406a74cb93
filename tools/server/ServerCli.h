#pragma once
// The command line of update-server.

#include <ostream>
#include <string>
#include <vector>

namespace vel::serve {

// Serves until SIGINT or SIGTERM. Exit codes: 0 stopped by a signal, 1 cannot serve,
// 2 bad command line. The request log and start-up line go to out, errors to err.
// Must be called before the process starts other threads (it blocks the two signals
// so that only its own waiting thread receives them).
int RunServer(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vel::serve
