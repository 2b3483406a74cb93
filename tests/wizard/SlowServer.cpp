/*
 * Answers each GET with the same body, handed out piece by piece from a thread of its own. The
 * constructor binds a free loopback port and returns once the server is running, so Url() can be
 * used at once; the destructor stops the server and waits for the thread.
 */
#include "tests/wizard/SlowServer.h"

#include <httplib.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace vel::test {

struct SlowServer::Impl {
  std::string body;
  std::size_t piece = 1;
  std::chrono::milliseconds pause{0};
  httplib::Server server;
  std::thread thread;
  int port = -1;
};

SlowServer::SlowServer(std::string body, std::size_t pieces, std::chrono::milliseconds pause)
    : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.body = std::move(body);
  // Rounded up, so that the body never needs more pieces than asked for: 10 bytes in 3 pieces go
  // out as 4, 4 and 2.
  d.piece = std::max<std::size_t>(1, (d.body.size() + pieces - 1) / std::max<std::size_t>(pieces, 1));
  d.pause = pause;
  d.server.Get(".*", [&d](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(d.body.size(), "application/octet-stream",
                             [&d](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // httplib calls this again until the whole length is sent, hence
                               // one pause per piece.
                               std::this_thread::sleep_for(d.pause);
                               const std::size_t n = std::min(d.piece, d.body.size() - offset);
                               return sink.write(d.body.data() + offset, n);
                             });
  });
  d.port = d.server.bind_to_any_port("127.0.0.1");
  if (d.port <= 0) throw std::runtime_error("SlowServer: no port on 127.0.0.1");
  d.thread = std::thread([&d] { d.server.listen_after_bind(); });
  while (!d.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

SlowServer::~SlowServer() {
  // stop() makes the listening call return; join() would otherwise wait forever.
  impl_->server.stop();
  impl_->thread.join();
}

std::string SlowServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + path;
}

}  // namespace vel::test
