#pragma once
// A real HTTP server on 127.0.0.1 for tests. It listens on a free port from the
// moment it is constructed, records every request's raw bytes, answers with raw bytes
// the test scripts (so malformed, cut or redirecting answers are easy), serves files,
// keeps connections open unless told to close them, and stops in its destructor.
// Given a certificate and key it speaks HTTPS (OpenSSL) instead; the Windows tests
// have plain HTTP only.
//
// Which reply a request gets: the next queued reply if any, else the route for its
// path (without query), else the handler, else 404.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Sockets.h"

namespace vel::test {

struct RecordedRequest {
  std::string raw;          // request line and headers, through the blank line
  std::string requestLine;  // without CR LF
  std::string target;       // path and query as sent
  std::string path;         // target without query
  std::size_t connection = 0;  // which accepted connection it came on, from 0

  // First header of that name (any case), value trimmed; "" when missing.
  std::string Header(const std::string& name) const;
};

struct Reply {
  std::string head;      // sent first: status line, headers, maybe (part of) a body
  std::string filePath;  // when set, the file's content follows head
  std::vector<std::string> trickle;  // then sent one by one, each after `pause`
  std::chrono::milliseconds pause{0};
  bool close = false;    // close the connection after sending (a graceful FIN)
  bool hang = false;     // then send nothing more until the server stops, or for `silence`
  std::chrono::milliseconds silence{0};  // with hang: how long; zero for ever
  std::string rest;      // with hang and silence: sent when the silence is over

  // Bytes exactly as given; closes the connection afterwards by default.
  static Reply Raw(std::string bytes, bool close = true);
  // A complete answer with Content-Length and the given extra header lines
  // ("Name: value", no CR LF).
  static Reply Status(int code, const std::string& body = "",
                      const std::vector<std::string>& headers = {});
  static Reply Ok(const std::string& body, const std::vector<std::string>& headers = {});
  static Reply Redirect(const std::string& location, int code = 302);
  // 200 with the file's size as Content-Length and its bytes as body.
  static Reply File(const std::string& path);
  // 200 with Content-Length whose body arrives in the given pieces, `pause` apart.
  static Reply Slow(const std::vector<std::string>& pieces, std::chrono::milliseconds pause);
  // The bytes given, then silence on an open connection: a stalled server.
  static Reply Hang(std::string bytes = "");
  // The bytes given, silence on the open connection for that long, then `rest` and a
  // close: a server that stalls for a while and then finishes its answer. A client that
  // lets it stall that long gets the answer instead of hanging with it.
  static Reply Stall(std::string bytes, std::chrono::milliseconds silence, std::string rest);
};

// PEM files of a server certificate and its private key.
struct TlsIdentity {
  std::string certFile;
  std::string keyFile;
};

// The reason phrase the helpers above use ("OK", "Not Found", ...).
std::string ReasonPhrase(int code);

class LoopbackServer {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  LoopbackServer();
  explicit LoopbackServer(const TlsIdentity& tls);  // HTTPS
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t Port() const;
  std::string HostPort() const;                   // "127.0.0.1:<port>"
  // "http://127.0.0.1:<port><target>", or "https://..." for an HTTPS server.
  std::string Url(const std::string& target = "/") const;

  void Queue(Reply reply);
  void Route(const std::string& path, Reply reply);
  void ServeFile(const std::string& path, const std::string& filePath);
  void SetHandler(Handler handler);

  std::vector<RecordedRequest> Requests() const;
  std::size_t ConnectionCount() const;

 private:
  void Listen();

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A port on 127.0.0.1 that is held (bound) but never listened on, so connecting to
// it is refused for as long as the object lives.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::uint16_t Port() const { return port_; }

 private:
  sockets::Socket socket_;
  std::uint16_t port_ = 0;
};

}  // namespace vel::test
