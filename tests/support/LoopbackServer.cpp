/*
 * Runs a small HTTP/1.1 server on the loopback interface, plain or over TLS, that gives scripted
 * answers and records what it was asked. One thread accepts connections and starts a thread for
 * each. That thread reads a request head, lets Choose record it and pick a Reply, sends the reply
 * and goes on to the next request on the same connection. The Reply functions only describe an
 * answer; Serve carries it out. One mutex guards what the test and these threads share, and the
 * destructor wakes the threads before it joins them.
 */
#include "tests/support/LoopbackServer.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tests/support/LoopbackTls.h"
#include "tests/support/Sockets.h"

namespace vel::test {

namespace {

using sockets::Socket;

// One accepted connection, plain or TLS.
class Connection {
 public:
  // The socket is borrowed: Impl::Close closes it, not this class. A null tls means a plain
  // connection.
  Connection(Socket socket, TlsServerContext* tls) : socket_(socket) {
    if (tls) tls_ = std::make_unique<TlsConnection>(*tls, socket);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Tls() const { return tls_ != nullptr; }
  // Call it only when Tls() is true, since tls_ is null on a plain connection.
  bool Handshake() { return tls_->Handshake(); }

  long Recv(char* buf, std::size_t n) { return tls_ ? tls_->Read(buf, n) : sockets::Receive(socket_, buf, n); }

  // One send may take only part of the data, so the loop goes on from where the last one stopped.
  // With n == 0 it succeeds without sending.
  bool SendAll(const char* data, std::size_t n) {
    while (n > 0) {
      const long sent = tls_ ? tls_->Write(data, n) : sockets::Send(socket_, data, n);
      if (sent <= 0) return false;
      data += sent;
      n -= static_cast<std::size_t>(sent);
    }
    return true;
  }

  bool SendFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(256 * 1024);
    while (in) {
      // The last read usually comes up short and sets the stream's fail state, so gcount decides
      // what is sent. A file of 300 KiB goes out as 256 KiB and then 44 KiB.
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      if (in.gcount() > 0 && !SendAll(buffer.data(), static_cast<std::size_t>(in.gcount()))) return false;
    }
    return true;
  }

  // A graceful end: TLS's close_notify, then FIN.
  void Finish() {
    if (tls_) tls_->CloseNotify();
    sockets::ShutdownWrite(socket_);
  }

 private:
  Socket socket_;
  std::unique_ptr<TlsConnection> tls_;
};

// Changes ASCII letters only, whatever the locale, which is enough to compare header names.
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

// Walks the lines after the request line and returns the first header of that name, in any case,
// without blanks around its value. "host" finds "Host: a" and gives "a". An absent header and an
// empty one both give "".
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

// The bytes go out exactly as given, with no status line or length added, so a test can send
// malformed or cut-off answers.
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
  // The body travels in head, right after the blank line. Its length is counted in bytes: "not
  // found" gives Content-Length: 9, so the client knows where the answer ends while the connection
  // stays open.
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
  // Opened at the end, so tellg gives the file's size for Content-Length. The content itself is
  // read only when Serve sends it.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("loopback server: cannot read " + path);
  Reply r;
  r.head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(static_cast<long long>(in.tellg())) +
           "\r\nContent-Type: application/octet-stream\r\n\r\n";
  r.filePath = path;
  return r;
}

// Leaves silence as it is; when that is zero, Serve waits after these bytes until the server
// stops.
Reply Reply::Hang(std::string bytes) {
  Reply r;
  r.head = std::move(bytes);
  r.hang = true;
  return r;
}

// Sends bytes, stays silent for the given time, then sends rest and closes. A silence of zero
// would wait until the server stops, and rest would never be sent.
Reply Reply::Stall(std::string bytes, std::chrono::milliseconds silence, std::string rest) {
  Reply r = Hang(std::move(bytes));
  r.silence = silence;
  r.rest = std::move(rest);
  r.close = true;
  return r;
}

// The length announced covers all pieces: "ab" and "cde" give 5. Serve sends the head at once and
// pauses before each piece, the first included.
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
  Socket listenSocket = sockets::kNone;
  std::uint16_t port = 0;
  std::thread acceptThread;
  std::unique_ptr<TlsServerContext> tls;
  std::condition_variable stopped;

  // Guards the members below. The socket, port and TLS context above are set before the accept
  // thread starts, so the threads read them without it.
  mutable std::mutex mu;
  std::deque<Reply> queue;
  std::map<std::string, std::function<Reply()>> routes;
  Handler handler;
  std::vector<RecordedRequest> requests;
  std::vector<Socket> openSockets;
  std::vector<std::thread> connectionThreads;
  std::size_t connections = 0;
  bool stopping = false;

  void AcceptLoop() {
    for (;;) {
      Socket fd = sockets::Accept(listenSocket);
      if (fd == sockets::kNone) return;  // shut down
      // Held until the new thread is in the list, so a connection is either registered before
      // stopping is set or closed here.
      std::lock_guard<std::mutex> lock(mu);
      if (stopping) {
        sockets::Close(fd);
        return;
      }
      openSockets.push_back(fd);
      // Numbers start at 0 and go into each recorded request, so two requests with the same number
      // shared one connection.
      std::size_t number = connections++;
      connectionThreads.emplace_back([this, fd, number] { Serve(fd, number); });
    }
  }

  // Records the request first, so it is in Requests() before the client sees an answer. A queued
  // reply wins over a route and is used once; then come the route for the path, the handler, and
  // 404.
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
    // Runs without the lock, so a handler may call Queue or Requests on this server without a
    // deadlock. Handlers of several connections may run at the same time.
    try {
      if (route) return route();
      if (h) return h(request);
    } catch (const std::exception& e) {
      return Reply::Status(500, e.what());  // a test's mistake shows in its answer
    }
    return Reply::Status(404, "not found");
  }

  void Serve(Socket fd, std::size_t number) {
    Connection conn(fd, tls.get());
    if (conn.Tls() && !conn.Handshake()) return Close(fd);
    std::string buffer;
    char chunk[16 * 1024];
    for (;;) {
      std::size_t end;
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        const long n = conn.Recv(chunk, sizeof chunk);
        // A receive that has nothing yet is tried again, and each round checks whether the server
        // is stopping.
        if (n == sockets::kAgain && !Stopping()) continue;
        if (n <= 0) return Close(fd);
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      RecordedRequest request;
      request.raw = buffer.substr(0, end + 4);
      // Bytes after the blank line stay in the buffer and count as the start of the next request.
      buffer.erase(0, end + 4);
      request.connection = number;
      request.requestLine = request.raw.substr(0, request.raw.find("\r\n"));
      std::size_t sp1 = request.requestLine.find(' ');
      std::size_t sp2 = request.requestLine.rfind(' ');
      // The target lies between the first and the last space: "GET /a?x=1 HTTP/1.1" gives
      // "/a?x=1", and the path used for routes is "/a".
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
        const auto stop = [this] { return stopping; };
        if (reply.silence.count() == 0) {
          stopped.wait(lock, stop);
        } else if (!stopped.wait_for(lock, reply.silence, stop)) {
          lock.unlock();
          sent = conn.SendAll(reply.rest.data(), reply.rest.size());
        }
      }
      if (!sent || reply.close) {
        conn.Finish();
        return Close(fd);
      }
    }
  }

  bool Stopping() {
    std::lock_guard<std::mutex> lock(mu);
    return stopping;
  }

  void Close(Socket fd) {
    std::lock_guard<std::mutex> lock(mu);
    for (auto it = openSockets.begin(); it != openSockets.end(); ++it)
      if (*it == fd) {
        // Taken off the list under the same lock as the close, so the destructor never shuts down
        // a descriptor the system has since given to something else.
        openSockets.erase(it);
        break;
      }
    sockets::Close(fd);
  }
};

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) {
  Listen();
}

LoopbackServer::LoopbackServer(const TlsIdentity& tls) : impl_(std::make_unique<Impl>()) {
  impl_->tls = std::make_unique<TlsServerContext>(tls);
  Listen();
}

void LoopbackServer::Listen() {
  impl_->listenSocket = sockets::BindLoopback(&impl_->port);
  try {
    sockets::Listen(impl_->listenSocket);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the socket has to be closed here.
    sockets::Close(impl_->listenSocket);
    throw;
  }
  impl_->acceptThread = std::thread([this] { impl_->AcceptLoop(); });
}

// The order matters: set stopping, wake the waiting replies and the accept thread, join that
// thread, then shut down the open connections so that blocked receives return. The connection
// threads are joined without the lock, because each needs it in Close to finish.
LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->stopped.notify_all();
  sockets::WakeAccept(impl_->listenSocket);
  impl_->acceptThread.join();
  sockets::CloseListener(impl_->listenSocket);
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    for (Socket fd : impl_->openSockets) sockets::ShutdownBoth(fd);
  }
  // No new threads start once stopping is set, so the list is stable now.
  for (std::thread& t : impl_->connectionThreads) t.join();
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
  // The reply is kept and copied for each request, so a route answers any number of times, unlike
  // a queued reply.
  impl_->routes[path] = [reply] { return reply; };
}

void LoopbackServer::ServeFile(const std::string& path, const std::string& filePath) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Builds the reply anew for each request, so a changed file is served with its current length.
  // If it cannot be read, Choose turns the exception into a 500.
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

// Bound but never listened on: the port stays taken while this object lives, and connections to it
// are refused.
RefusingPort::RefusingPort() { socket_ = sockets::BindLoopback(&port_); }

RefusingPort::~RefusingPort() { sockets::Close(socket_); }

}  // namespace vel::test
