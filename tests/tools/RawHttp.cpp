/*
 * Sends hand-built HTTP/1.1 requests over a blocking loopback socket and parses the answers. Bytes
 * flow from Fill into buffered_, and ReadHead and Request take from its front, so whatever arrived
 * beyond the current answer waits there for the next one. Failures to connect, send or receive are
 * thrown as std::runtime_error.
 */
#include "tests/tools/RawHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <vector>

namespace vel::testing {

RawConnection::RawConnection(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
  timeval timeout{30, 0};
  // With this limit a recv that gets nothing for 30 seconds fails and Fill throws, so a stalled
  // server fails the test instead of hanging it.
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) close(fd_);
}

void RawConnection::SendAll(const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the whole test program.
    const ssize_t n = send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("send failed");
    done += static_cast<std::size_t>(n);
  }
}

// Appends the result of one successful recv to buffered_ and returns its size; 0 means the peer
// has ended the stream.
std::size_t RawConnection::Fill() {
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("receive failed or timed out");
    buffered_.append(buf, static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
  }
}

std::string RawConnection::ReadHead() {
  std::size_t end;
  while ((end = buffered_.find("\r\n\r\n")) == std::string::npos)
    if (Fill() == 0) throw std::runtime_error("connection closed before the answer's head");
  // Keeps the last header's own line end, so the loop in Request finds "\r\n" after every line.
  // The erase also drops the blank line, leaving buffered_ at the first body byte.
  std::string head = buffered_.substr(0, end + 2);
  buffered_.erase(0, end + 4);
  return head;
}

RawResponse RawConnection::Request(const std::string& method, const std::string& target,
                                   bool keepBody) {
  SendAll(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const std::string head = ReadHead();
  RawResponse r;
  r.status = std::stoi(head.substr(head.find(' ') + 1, 3));
  std::size_t pos = head.find("\r\n") + 2;
  while (pos < head.size()) {
    const std::size_t eol = head.find("\r\n", pos);
    const std::string line = head.substr(pos, eol - pos);
    const std::size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::size_t v = colon + 1;
    while (v < line.size() && line[v] == ' ') ++v;
    r.headers[name] = line.substr(v);
    pos = eol + 2;
  }
  // An answer to HEAD may name a length but carries no body, so reading on would wait for bytes
  // that never come.
  if (method == "HEAD" || !r.headers.count("content-length")) return r;
  std::uint64_t remaining = std::stoull(r.headers["content-length"]);
  while (remaining > 0) {
    if (buffered_.empty() && Fill() == 0) throw std::runtime_error("body ended early");
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffered_.size()));
    if (keepBody) r.body.append(buffered_, 0, take);
    buffered_.erase(0, take);
    r.bodyBytes += take;
    remaining -= take;
  }
  return r;
}

// The rest of the body stays unread, so a later Request on this connection would take body bytes
// for a head.
void RawConnection::RequestAndReadSome(const std::string& target, std::size_t bytes) {
  SendAll("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  ReadHead();
  while (buffered_.size() < bytes)
    if (Fill() == 0) break;
}

bool RawConnection::PeerClosed() {
  buffered_.clear();
  return Fill() == 0;
}

RawResponse Get(int port, const std::string& target, bool keepBody) {
  RawConnection connection(port);
  return connection.Request("GET", target, keepBody);
}

}  // namespace vel::testing
