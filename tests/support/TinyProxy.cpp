/*
 * Runs a tinyproxy child process for a test and reads back from its log which requests it saw. The
 * constructor picks a port, writes a configuration into the temporary directory, spawns the
 * program and polls until the port accepts connections, with up to five tries. Once it returns,
 * pid_ is a live child that the destructor must end and reap.
 */
#include "tests/support/TinyProxy.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/Sockets.h"

extern char** environ;

namespace vel::test {

namespace {

const char* const kTinyProxy = "/usr/bin/tinyproxy";

// Binds only to learn a free port number and releases it at once, so nothing reserves the port
// afterwards.
std::uint16_t FreePort() {
  std::uint16_t port = 0;
  sockets::Socket s = sockets::BindLoopback(&port);
  sockets::Close(s);
  return port;
}

bool Accepts(std::uint16_t port) {
  sockets::Socket s = sockets::ConnectLoopback(port);
  if (s == sockets::kNone) return false;
  sockets::Close(s);
  return true;
}

// With WNOHANG, waitpid returns 0 while the child lives. Once it has exited, the call returns its
// pid and reaps it.
bool Running(int pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

}  // namespace

bool TinyProxyInstalled() { return ::access(kTinyProxy, X_OK) == 0; }

TinyProxy::TinyProxy(const TinyProxyConfig& config) {
  if (!TinyProxyInstalled()) throw std::runtime_error("tinyproxy is not installed");
  // A port found free may be taken before tinyproxy binds it: then another one.
  for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
    port_ = FreePort();
    std::ostringstream conf;
    conf << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 60\nMaxClients 50\n"
         << "LogFile \"" << dir_.File("tinyproxy.log") << "\"\nLogLevel Info\n"
         << "PidFile \"" << dir_.File("tinyproxy.pid") << "\"\n";
    if (!config.user.empty()) conf << "BasicAuth " << config.user << " " << config.password << "\n";
    // Without a ConnectPort line tinyproxy allows CONNECT to every port. Naming port 1 alone
    // therefore refuses the ports that tests use.
    if (config.connectPorts.empty()) conf << "ConnectPort 1\n";
    for (std::uint16_t p : config.connectPorts) conf << "ConnectPort " << p << "\n";
    const std::string confFile = dir_.Write("tinyproxy.conf", conf.str());
    const std::string out = dir_.File("tinyproxy.out");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the open above: stderr becomes a copy of stdout, so both end up in
    // tinyproxy.out, which the final exception quotes.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char* argv[] = {const_cast<char*>(kTinyProxy), const_cast<char*>("-d"), const_cast<char*>("-c"),
                    const_cast<char*>(confFile.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, kTinyProxy, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("tinyproxy could not be started");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && Running(pid) && !Accepts(port_))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The wait ends on success, on the child's exit or after 10 seconds, so both conditions are
    // tested again. The Running test also matters because another process on that port would
    // accept connections too.
    if (Running(pid) && Accepts(port_)) {
      pid_ = pid;
    } else {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  if (pid_ < 0) throw std::runtime_error("tinyproxy did not start: " + ReadFileBytes(dir_.File("tinyproxy.out")));
}

// Members are destroyed after this body, so the child is gone before dir_ deletes its log and
// configuration.
TinyProxy::~TinyProxy() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string TinyProxy::Url(const std::string& userinfo) const {
  return "http://" + (userinfo.empty() ? "" : userinfo + "@") + HostPort();
}

std::vector<std::string> TinyProxy::Requests() const {
  std::vector<std::string> lines;
  std::ifstream log(dir_.File("tinyproxy.log"));
  const std::string marker = "]: Request (file descriptor ";
  std::string line;
  while (std::getline(log, line)) {
    const std::size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    const std::size_t colon = line.find("): ", at + marker.size());
    if (colon != std::string::npos) lines.push_back(line.substr(colon + 3));
  }
  return lines;
}

}  // namespace vel::test
