#include "tools/server/UpdateServer.h"

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "tools/server/FileStream.h"
#include "tools/server/GuardedServer.h"
#include "tools/server/SafePath.h"

namespace vel::serve {

namespace {

constexpr const char* kInformationPath = "/update/update.php";
constexpr const char* kInformationFunction = "getUpdateInformation";

// Bytes of the streamed answer the current worker is sending. The library calls the
// logger on the thread that ran the handler and sent the answer, after sending it.
thread_local std::shared_ptr<std::atomic<std::uint64_t>> t_streamed;

void Refuse(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain");
}

std::optional<std::string> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

UpdateServer::UpdateServer(const std::string& folder, RequestLog& log)
    : log_(log), server_(std::make_unique<GuardedServer>()) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
    throw std::runtime_error("published folder '" + folder + "' does not exist");
  root_ = std::filesystem::canonical(folder).string();
  if (root_ == "/") throw std::runtime_error("refusing to serve the whole file system");

  httplib::Server& s = *server_;
  // One connection serves every file of an update; the updater asks for them back to
  // back. The count is above the most entries (about 3,500) one update-information file
  // can list. An idle connection is only noticed to be stale once its keep-alive time is
  // up, and stopping waits for that, so the time is short.
  s.set_keep_alive_max_count(10000);
  s.set_keep_alive_timeout(1);
  s.set_tcp_nodelay(true);
  // The library's default also sets SO_REUSEPORT, which would let a second server
  // share the port silently; a taken port must be an error.
  s.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  s.Get(kInformationPath, [this](const httplib::Request& req, httplib::Response& res) {
    if (req.get_param_value("fnc") != kInformationFunction)
      return Refuse(res, 400, "unknown fnc");
    const auto text = ReadWhole(root_ + kInformationPath);
    if (!text) return Refuse(res, 404, "no update information published");
    res.set_content(*text, "text/plain");
  });

  s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    const ResolvedPath target = ResolveRequestPath(root_, req.path);
    if (target.verdict == PathVerdict::Forbidden) return Refuse(res, 403, "forbidden");
    auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
    if (target.verdict != PathVerdict::File ||
        !StreamFile(target.file, "application/octet-stream", res, sent))
      return Refuse(res, 404, "not found");
    t_streamed = std::move(sent);
  });

  s.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    RequestRecord record;
    record.time = std::chrono::system_clock::now();
    record.client = req.remote_addr + ":" + std::to_string(req.remote_port);
    record.method = req.method;
    record.target = req.target;
    record.status = res.status;
    if (t_streamed) {
      record.bytes = *t_streamed;
    } else if (req.method != "HEAD") {
      record.bytes = res.body.size();
    }
    t_streamed.reset();
    log_.Write(record);
  });
}

UpdateServer::~UpdateServer() = default;

int UpdateServer::Bind(const ListenAddress& address) {
  int port = address.port;
  if (port == 0) {
    port = server_->bind_to_any_port(address.host);
  } else if (!server_->bind_to_port(address.host, port)) {
    port = -1;
  }
  if (port <= 0)
    throw std::runtime_error("cannot listen on " + FormatListenAddress(address));
  server_->WidenBacklog();
  return port;
}

bool UpdateServer::Run() { return server_->listen_after_bind(); }

void UpdateServer::Stop() { server_->stop(); }

}  // namespace vel::serve
