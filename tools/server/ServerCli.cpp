/*
 * Runs the demo server from a command line: the arguments become an address and a folder, then the
 * server is bound and serves on the calling thread. A second thread waits for SIGINT or SIGTERM
 * and stops it. The two share the flags finished and signalled, which tell a requested stop from a
 * failure. The signals have to be blocked before that thread starts.
 */
#include "tools/server/ServerCli.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "tools/server/UpdateServer.h"

namespace vel::serve {

namespace {

// Ends in the middle of a line: whoever prints it appends the default address and a line end.
const char kUsage[] =
    "usage: update-server [--listen HOST:PORT] <published folder>\n"
    "\n"
    "Answers GET /update/update.php?fnc=getUpdateInformation&... with the folder's\n"
    "update/update.php and serves every file below the folder. Port 0 picks a free port.\n"
    "Logs one line per request to standard output; stops on Ctrl-C or SIGTERM.\n"
    "A request must arrive whole within 10 s (5 s at most between its bytes).\n"
    "\n"
    "For demos and tests only: this is not the production server.\n"
    "Serve the published folder from nginx (the locations to include are shipped in\n"
    "/usr/share/vellumark-update-tools/nginx/) or any static web server or CDN.\n"
    "\n"
    "  --listen HOST:PORT   default ";

const char* SignalName(int sig) { return sig == SIGINT ? "SIGINT" : "SIGTERM"; }

}  // namespace

int RunServer(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  ListenAddress address = DefaultListenAddress();
  std::string folder;
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (arg == "--help" || arg == "-h") {
        out << kUsage << FormatListenAddress(DefaultListenAddress()) << "\n";
        return 0;
      } else if (arg == "--listen" && i + 1 < args.size()) {
        address = ParseListenAddress(args[++i]);
      } else if (arg.rfind("--listen=", 0) == 0) {
        address = ParseListenAddress(arg.substr(9));
      } else if (!arg.empty() && arg[0] != '-' && folder.empty()) {
        folder = arg;
      } else {
        // Also reached by a --listen with nothing after it, a second folder and an empty argument.
        throw std::runtime_error("unexpected argument '" + arg + "'");
      }
    }
    if (folder.empty()) throw std::runtime_error("give the published folder");
  } catch (const std::exception& e) {
    err << "update-server: " << e.what() << "\n"
        << kUsage << FormatListenAddress(DefaultListenAddress()) << "\n";
    return 2;
  }

  // A client that goes away mid-download must cost a failed write, not the process.
  signal(SIGPIPE, SIG_IGN);
  // New threads inherit the mask, so with both signals blocked here they stay pending until
  // sigwait takes one, instead of ending the process.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    RequestLog log(out);
    UpdateServer server(folder, log);
    // With port 0 the system picks the port, so the real one is stored for the start-up line.
    address.port = server.Bind(address);
    log.Note("update-server: serving " + server.Root() + " at http://" +
             FormatListenAddress(address) + "/");

    std::atomic<bool> finished{false};
    std::atomic<bool> signalled{false};
    std::thread waiter([&] {
      int sig = 0;
      sigwait(&stopSignals, &sig);
      if (finished) return;
      signalled = true;
      log.Note(std::string("update-server: stopping on ") + SignalName(sig));
      // Stop() is ignored until the server runs, so repeat it until Run() returns.
      while (!finished) {
        server.Stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    const bool ok = server.Run();
    finished = true;
    // Unless a signal came, the waiter still sits in sigwait: this wakes it, and finished, set
    // beforehand, makes it leave without a note. Otherwise join could wait forever.
    if (!signalled) pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    if (signalled) return 0;
    if (!ok) err << "update-server: serving failed\n";
    return 1;
  } catch (const std::exception& e) {
    err << "update-server: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace vel::serve
