#pragma once
// The HTTP server update-server runs on: cpp-httplib's server with its connection loop
// replaced, so that a client sending its request slowly cannot hold a worker for long.
//
// Contract, per connection:
// - a request (its line and headers; this server takes no bodies) must arrive whole
//   within kRequestHeadSeconds of its first byte, and no single wait for bytes may exceed
//   the read timeout; a client that misses either gets its connection closed (after at
//   most a 400 answer), however steadily it trickles bytes;
// - between requests the connection is kept for the keep-alive time, and given up at
//   once when the server stops;
// - answers are written with the write timeout per wait, never with a total limit (a
//   large download over a slow link is legitimate).
// The worker pool is large enough that a handful of such clients never queues an honest
// one behind them.

#include <httplib.h>

#include <chrono>

namespace vel::serve {

inline constexpr int kRequestHeadSeconds = 10;
inline constexpr int kReadTimeoutSeconds = 5;
inline constexpr std::size_t kWorkerThreads = 64;

class GuardedServer : public httplib::Server {
 public:
  GuardedServer();

  // After binding: lets the kernel queue as many new connections as it allows, where the
  // library asks for 5 (beyond that a client's connect waits for a retry, a second or more).
  void WidenBacklog();

 private:
  bool process_and_close_socket(socket_t sock) override;
  // Waits for the next request's first byte; false on timeout, hang-up or stop.
  bool WaitForRequest(socket_t sock) const;
};

}  // namespace vel::serve
