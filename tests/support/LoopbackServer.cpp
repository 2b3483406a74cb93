#include "tests/support/LoopbackServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vel::test {

namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("loopback server: " + what + ": " + std::strerror(errno));
}

// Binds a TCP socket to 127.0.0.1 on a free port.
int BindLoopback(std::uint16_t* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    Fail("bind");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

// One accepted connection, plain or TLS.
class Connection {
 public:
  Connection(int fd, SSL_CTX* tls) : fd_(fd) {
    if (!tls) return;
    ssl_ = SSL_new(tls);
    if (ssl_) SSL_set_fd(ssl_, fd);
  }
  ~Connection() { SSL_free(ssl_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Tls() const { return ssl_ != nullptr; }
  bool Handshake() {
    if (SSL_accept(ssl_) == 1) return true;
    ERR_clear_error();
    return false;
  }

  ssize_t Recv(char* buf, std::size_t n) {
    if (!ssl_) return ::recv(fd_, buf, n, 0);
    int got = SSL_read(ssl_, buf, static_cast<int>(n));
    if (got <= 0) ERR_clear_error();
    return got;
  }

  bool SendAll(const char* data, std::size_t n) {
    while (n > 0) {
      ssize_t sent;
      if (ssl_) {
        int w = SSL_write(ssl_, data, static_cast<int>(std::min<std::size_t>(n, 1 << 30)));
        if (w <= 0) {
          ERR_clear_error();
          return false;
        }
        sent = w;
      } else {
        sent = ::send(fd_, data, n, MSG_NOSIGNAL);
        if (sent < 0) {
          if (errno == EINTR) continue;
          return false;
        }
      }
      data += sent;
      n -= static_cast<std::size_t>(sent);
    }
    return true;
  }

  bool SendFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(256 * 1024);
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      if (in.gcount() > 0 && !SendAll(buffer.data(), static_cast<std::size_t>(in.gcount()))) return false;
    }
    return true;
  }

  // A graceful end: TLS's close_notify, then FIN.
  void Finish() {
    if (ssl_) SSL_shutdown(ssl_);
    ::shutdown(fd_, SHUT_WR);
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
};

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

std::string RecordedRequest::Header(const std::string& name) const {
  std::size_t pos = raw.find("\r\n");
  const std::string wanted = Lower(name) + ":";
  while (pos != std::string::npos && pos + 2 < raw.size()) {
    std::size_t start = pos + 2;
    std::size_t end = raw.find("\r\n", start);
    std::string line = raw.substr(start, end - start);
    if (Lower(line.substr(0, wanted.size())) == wanted) return Trim(line.substr(wanted.size()));
    pos = end;
  }
  return {};
}

std::string ReasonPhrase(int code) {
  switch (code) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

Reply Reply::Raw(std::string bytes, bool close) {
  Reply r;
  r.head = std::move(bytes);
  r.close = close;
  return r;
}

Reply Reply::Status(int code, const std::string& body, const std::vector<std::string>& headers) {
  Reply r;
  r.head = "HTTP/1.1 " + std::to_string(code) + " " + ReasonPhrase(code) + "\r\n";
  for (const std::string& h : headers) r.head += h + "\r\n";
  r.head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return r;
}

Reply Reply::Ok(const std::string& body, const std::vector<std::string>& headers) {
  return Status(200, body, headers);
}

Reply Reply::Redirect(const std::string& location, int code) {
  return Status(code, "", {"Location: " + location});
}

Reply Reply::File(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("loopback server: cannot read " + path);
  Reply r;
  r.head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(static_cast<long long>(in.tellg())) +
           "\r\nContent-Type: application/octet-stream\r\n\r\n";
  r.filePath = path;
  return r;
}

Reply Reply::Hang(std::string bytes) {
  Reply r;
  r.head = std::move(bytes);
  r.hang = true;
  return r;
}

Reply Reply::Slow(const std::vector<std::string>& pieces, std::chrono::milliseconds pause) {
  std::size_t total = 0;
  for (const std::string& p : pieces) total += p.size();
  Reply r;
  r.head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n";
  r.trickle = pieces;
  r.pause = pause;
  return r;
}

struct LoopbackServer::Impl {
  int listenFd = -1;
  std::uint16_t port = 0;
  std::thread acceptThread;
  SSL_CTX* tls = nullptr;
  std::condition_variable stopped;

  mutable std::mutex mu;
  std::deque<Reply> queue;
  std::map<std::string, std::function<Reply()>> routes;
  Handler handler;
  std::vector<RecordedRequest> requests;
  std::vector<int> openFds;
  std::vector<std::thread> connectionThreads;
  std::size_t connections = 0;
  bool stopping = false;

  void AcceptLoop() {
    for (;;) {
      int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // shut down
      }
      std::lock_guard<std::mutex> lock(mu);
      if (stopping) {
        ::close(fd);
        return;
      }
      openFds.push_back(fd);
      std::size_t number = connections++;
      connectionThreads.emplace_back([this, fd, number] { Serve(fd, number); });
    }
  }

  Reply Choose(const RecordedRequest& request) {
    std::function<Reply()> route;
    Handler h;
    {
      std::lock_guard<std::mutex> lock(mu);
      requests.push_back(request);
      if (!queue.empty()) {
        Reply r = std::move(queue.front());
        queue.pop_front();
        return r;
      }
      auto it = routes.find(request.path);
      if (it != routes.end()) route = it->second;
      h = handler;
    }
    try {
      if (route) return route();
      if (h) return h(request);
    } catch (const std::exception& e) {
      return Reply::Status(500, e.what());  // a test's mistake shows in its answer
    }
    return Reply::Status(404, "not found");
  }

  void Serve(int fd, std::size_t number) {
    Connection conn(fd, tls);
    if (conn.Tls() && !conn.Handshake()) return Close(fd);
    std::string buffer;
    char chunk[16 * 1024];
    for (;;) {
      std::size_t end;
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = conn.Recv(chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Close(fd);
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      RecordedRequest request;
      request.raw = buffer.substr(0, end + 4);
      buffer.erase(0, end + 4);
      request.connection = number;
      request.requestLine = request.raw.substr(0, request.raw.find("\r\n"));
      std::size_t sp1 = request.requestLine.find(' ');
      std::size_t sp2 = request.requestLine.rfind(' ');
      if (sp1 != std::string::npos && sp2 > sp1) request.target = request.requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
      request.path = request.target.substr(0, request.target.find('?'));

      Reply reply = Choose(request);
      bool sent = conn.SendAll(reply.head.data(), reply.head.size()) &&
                  (reply.filePath.empty() || conn.SendFile(reply.filePath));
      for (std::size_t i = 0; sent && i < reply.trickle.size(); ++i) {
        std::this_thread::sleep_for(reply.pause);
        sent = conn.SendAll(reply.trickle[i].data(), reply.trickle[i].size());
      }
      if (sent && reply.hang) {
        std::unique_lock<std::mutex> lock(mu);
        stopped.wait(lock, [this] { return stopping; });
      }
      if (!sent || reply.close) {
        conn.Finish();
        return Close(fd);
      }
    }
  }

  void Close(int fd) {
    std::lock_guard<std::mutex> lock(mu);
    for (auto it = openFds.begin(); it != openFds.end(); ++it)
      if (*it == fd) {
        openFds.erase(it);
        break;
      }
    ::close(fd);
  }
};

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) {
  Listen();
}

LoopbackServer::LoopbackServer(const TlsIdentity& tls) : impl_(std::make_unique<Impl>()) {
  // A client that drops the connection must not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  impl_->tls = SSL_CTX_new(TLS_server_method());
  if (!impl_->tls || SSL_CTX_use_certificate_chain_file(impl_->tls, tls.certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(impl_->tls, tls.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(impl_->tls);
    throw std::runtime_error("loopback server: cannot load " + tls.certFile + " and " + tls.keyFile);
  }
  Listen();
}

void LoopbackServer::Listen() {
  impl_->listenFd = BindLoopback(&impl_->port);
  if (::listen(impl_->listenFd, 64) != 0) {
    ::close(impl_->listenFd);
    Fail("listen");
  }
  impl_->acceptThread = std::thread([this] { impl_->AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->stopped.notify_all();
  ::shutdown(impl_->listenFd, SHUT_RDWR);
  impl_->acceptThread.join();
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    for (int fd : impl_->openFds) ::shutdown(fd, SHUT_RDWR);
  }
  // No new threads start once stopping is set, so the list is stable now.
  for (std::thread& t : impl_->connectionThreads) t.join();
  ::close(impl_->listenFd);
  SSL_CTX_free(impl_->tls);
}

std::uint16_t LoopbackServer::Port() const { return impl_->port; }

std::string LoopbackServer::HostPort() const { return "127.0.0.1:" + std::to_string(impl_->port); }

std::string LoopbackServer::Url(const std::string& target) const {
  return (impl_->tls ? "https://" : "http://") + HostPort() + target;
}

void LoopbackServer::Queue(Reply reply) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->queue.push_back(std::move(reply));
}

void LoopbackServer::Route(const std::string& path, Reply reply) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->routes[path] = [reply] { return reply; };
}

void LoopbackServer::ServeFile(const std::string& path, const std::string& filePath) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->routes[path] = [filePath] { return Reply::File(filePath); };
}

void LoopbackServer::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->handler = std::move(handler);
}

std::vector<RecordedRequest> LoopbackServer::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests;
}

std::size_t LoopbackServer::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->connections;
}

RefusingPort::RefusingPort() { fd_ = BindLoopback(&port_); }

RefusingPort::~RefusingPort() { ::close(fd_); }

}  // namespace vel::test
