// slow_link: a TCP relay on loopback that behaves like a slow, distant network link.
//
//   slow_link --listen HOST:PORT --target HOST:PORT [--delay-ms 25] [--rate-mbit 100]
//             [--queue-ms 50]
//
// Every connection accepted on --listen is relayed to --target. Each direction of the
// link is one shared wire for all connections: a chunk read from one side is put on the
// wire of its direction when the wire is free (so all connections together get at most
// --rate-mbit per direction), and handed to the other side --delay-ms after it left the
// wire. Nothing else waits: a chunk is forwarded as soon as it arrives, and on an idle
// wire it reaches the other side after its delay plus its own transmission time. The
// kernel here has no netem; this is the benchmark's stand-in for it.
//
// What a real link also costs and a relay on loopback would hide:
// - the TCP handshake: a client's connect() returns at once here, so its first bytes
//   are treated as sent one round trip after the connection was accepted;
// - the wire's buffer: while more than --queue-ms of data wait for the wire of a
//   direction, no connection's bytes for it are read, so the senders are held back by
//   TCP as by a full router queue, and the relay's memory stays bounded.
// A relay ends each TCP connection itself, so the endpoints' congestion control does not
// see the delay (no slow start over the distance): the link is the ideal one of that
// bandwidth and delay.
//
// Prints "port N" on standard output once it listens (N is the port, useful with port
// 0). On SIGTERM or SIGINT it prints one JSON line with what it relayed (bytes each way,
// connections, how many of those ended with a reset and how many the server closed
// first) and exits 0.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <string>
#include <vector>

namespace {

using Nanos = std::int64_t;

Nanos Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Nanos>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "slow_link: %s\n", why.c_str());
  std::exit(2);
}

// Bytes read at once from a socket, and the most one chunk on the wire holds: at
// 100 Mbit/s a chunk of 8 KiB takes 0.66 ms, fine enough that delivery is smooth.
constexpr std::size_t kReadBytes = 64 * 1024;
constexpr std::size_t kChunkBytes = 8 * 1024;
// A connection whose receiver does not read keeps at most this much waiting in the
// relay before its sender is held back too.
constexpr std::size_t kConnectionBacklog = 4 * 1024 * 1024;

// One direction of the link, shared by every connection.
struct Wire {
  double bytesPerNano = 0;
  Nanos delay = 0;
  Nanos queueLimit = 0;
  Nanos freeAt = 0;  // when the wire has sent everything put on it so far
  std::uint64_t bytes = 0;

  // Puts n bytes on the wire, sent no earlier than `from`; returns when they arrive at
  // the other end.
  Nanos Send(Nanos from, std::size_t n) {
    const Nanos start = std::max(from, freeAt);
    freeAt = start + static_cast<Nanos>(static_cast<double>(n) / bytesPerNano);
    bytes += n;
    return freeAt + delay;
  }
  bool Full(Nanos now) const { return freeAt - now > queueLimit; }
};

struct Chunk {
  enum class Kind { Data, End, Reset } kind = Kind::Data;
  Nanos due = 0;
  std::string bytes;
  std::size_t written = 0;
};

// One direction of one connection: reads `from`, writes `to`.
struct Pipe {
  int from = -1;
  int to = -1;
  Wire* wire = nullptr;
  Nanos notBefore = 0;  // the handshake's round trip, for the client's first bytes
  std::deque<Chunk> chunks;
  std::size_t waiting = 0;  // data bytes in chunks
  bool readEnded = false;   // end or error read: nothing more to read
  bool done = false;        // its end was handed on
  bool blocked = false;     // `to` would block: wait until writable
  const Pipe* peer = nullptr;  // the other direction of the connection
};

struct Connection;

// The epoll tag of a connection's socket: which connection, which side.
struct SocketTag {
  Connection* connection = nullptr;
  bool client = false;
};

struct Connection {
  int client = -1;
  int server = -1;
  bool connected = false;  // the connection to the target is up
  Pipe up;                 // client to server
  Pipe down;               // server to client
  std::uint32_t clientEvents = 0;
  std::uint32_t serverEvents = 0;
  SocketTag clientTag;
  SocketTag serverTag;
  bool dead = false;
};

struct Endpoint {
  sockaddr_in addr{};
};

Endpoint ParseEndpoint(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) Die("expected HOST:PORT, got " + text);
  Endpoint e;
  e.addr.sin_family = AF_INET;
  if (inet_pton(AF_INET, text.substr(0, colon).c_str(), &e.addr.sin_addr) != 1)
    Die("not an IPv4 address: " + text);
  char* end = nullptr;
  const long port = std::strtol(text.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || port < 0 || port > 65535) Die("bad port in " + text);
  e.addr.sin_port = htons(static_cast<std::uint16_t>(port));
  return e;
}

class Relay {
 public:
  Relay(const Endpoint& listen, const Endpoint& target, Nanos delay, double mbit, Nanos queue)
      : target_(target) {
    for (Wire* w : {&up_, &down_}) {
      w->bytesPerNano = mbit * 1e6 / 8 / 1e9;
      w->delay = delay;
      w->queueLimit = queue;
    }
    handshake_ = 2 * delay;
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int yes = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr = listen.addr;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 128) != 0)
      Die(std::string("cannot listen: ") + std::strerror(errno));
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    signals_ = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
    for (int fd : {listen_, timer_, signals_}) Watch(fd, EPOLL_CTL_ADD, EPOLLIN, nullptr);
  }

  int Port() const { return port_; }

  void Run() {
    std::vector<epoll_event> events(64);
    for (;;) {
      const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), -1);
      if (n < 0 && errno != EINTR) Die(std::string("epoll_wait: ") + std::strerror(errno));
      for (int i = 0; i < n; ++i) {
        void* tag = events[i].data.ptr;
        if (tag == &listen_) {
          Accept();
        } else if (tag == &signals_) {
          Report();
          return;
        } else if (tag == &timer_) {
          std::uint64_t expirations;
          while (read(timer_, &expirations, sizeof expirations) > 0) {
          }
        } else {
          OnSocket(*static_cast<SocketTag*>(tag), events[i].events);
        }
      }
      Step();
    }
  }

 private:
  void Watch(int fd, int op, std::uint32_t events, void* tag) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = tag ? tag : (fd == listen_ ? static_cast<void*>(&listen_)
                               : fd == timer_ ? static_cast<void*>(&timer_)
                                              : static_cast<void*>(&signals_));
    if (epoll_ctl(epoll_, op, fd, &ev) != 0 && op != EPOLL_CTL_DEL)
      Die(std::string("epoll_ctl: ") + std::strerror(errno));
  }

  void Accept() {
    for (;;) {
      const int client = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (client < 0) return;
      const int server = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in addr = target_.addr;
      if (server < 0 ||
          (connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS)) {
        if (server >= 0) close(server);
        close(client);
        continue;
      }
      int yes = 1;
      setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      connections_.emplace_back();
      Connection& c = connections_.back();
      c.client = client;
      c.server = server;
      c.up.from = c.down.to = client;
      c.up.to = c.down.from = server;
      c.up.wire = &up_;
      c.down.wire = &down_;
      c.up.notBefore = Now() + handshake_;
      c.up.peer = &c.down;
      c.down.peer = &c.up;
      c.clientTag = {&c, true};
      c.serverTag = {&c, false};
      c.clientEvents = EPOLLIN;
      c.serverEvents = EPOLLOUT;  // until the connection to the target is up
      Watch(client, EPOLL_CTL_ADD, c.clientEvents, &c.clientTag);
      Watch(server, EPOLL_CTL_ADD, c.serverEvents, &c.serverTag);
      ++accepted_;
    }
  }

  void OnSocket(SocketTag& tag, std::uint32_t events) {
    Connection& c = *tag.connection;
    if (c.dead) return;
    if (!tag.client && !c.connected && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
      int error = 0;
      socklen_t len = sizeof error;
      getsockopt(c.server, SOL_SOCKET, SO_ERROR, &error, &len);
      if (error != 0) return Kill(c);
      c.connected = true;
    }
    Pipe& reading = tag.client ? c.up : c.down;
    Pipe& writing = tag.client ? c.down : c.up;
    if (events & EPOLLOUT) writing.blocked = false;
    if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR)) && CanRead(reading, Now())) Read(reading);
  }

  bool CanRead(const Pipe& p, Nanos now) const {
    return !p.readEnded && !p.wire->Full(now) && p.waiting < kConnectionBacklog;
  }

  void Read(Pipe& p) {
    char buffer[kReadBytes];
    const ssize_t n = recv(p.from, buffer, sizeof buffer, 0);
    const Nanos now = Now();
    const Nanos from = std::max(now, p.notBefore);
    if (n > 0) {
      for (std::size_t at = 0; at < static_cast<std::size_t>(n); at += kChunkBytes) {
        const std::size_t size = std::min(kChunkBytes, static_cast<std::size_t>(n) - at);
        Chunk chunk;
        chunk.due = p.wire->Send(from, size);
        chunk.bytes.assign(buffer + at, size);
        p.chunks.push_back(std::move(chunk));
        p.waiting += size;
      }
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      if (n == 0 && p.wire == &down_ && !p.peer->readEnded) ++serverClosed_;
      Chunk end;
      end.kind = n == 0 ? Chunk::Kind::End : Chunk::Kind::Reset;
      end.due = p.wire->Send(from, 0);
      p.chunks.push_back(std::move(end));
      p.readEnded = true;
    }
  }

  // Hands on what is due; false when the connection must be ended.
  bool Deliver(Connection& c, Pipe& p, Nanos now) {
    if (!c.connected) return true;
    while (!p.blocked && !p.chunks.empty() && p.chunks.front().due <= now) {
      Chunk& chunk = p.chunks.front();
      if (chunk.kind == Chunk::Kind::Reset) return false;
      if (chunk.kind == Chunk::Kind::End) {
        shutdown(p.to, SHUT_WR);
        p.done = true;
        p.chunks.pop_front();
        continue;
      }
      const ssize_t n = send(p.to, chunk.bytes.data() + chunk.written, chunk.bytes.size() - chunk.written,
                             MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) {
          p.blocked = true;
          break;
        }
        return false;
      }
      chunk.written += static_cast<std::size_t>(n);
      p.waiting -= static_cast<std::size_t>(n);
      if (chunk.written == chunk.bytes.size()) p.chunks.pop_front();
    }
    return true;
  }

  // Ends a connection at once, with a reset to both sides.
  void Kill(Connection& c) {
    ++resets_;
    linger off{1, 0};
    for (int fd : {c.client, c.server}) {
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
      epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
      close(fd);
    }
    c.dead = true;
  }

  void Close(Connection& c) {
    for (int fd : {c.client, c.server}) {
      epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
      close(fd);
    }
    c.dead = true;
  }

  // After every batch of events: deliver what is due, choose what to watch, and set the
  // timer to the next moment something falls due.
  void Step() {
    const Nanos now = Now();
    Nanos next = INT64_MAX;
    for (auto it = connections_.begin(); it != connections_.end();) {
      Connection& c = *it;
      if (!c.dead && (!Deliver(c, c.up, now) || !Deliver(c, c.down, now))) Kill(c);
      if (!c.dead && c.up.done && c.down.done) Close(c);
      if (c.dead) {
        it = connections_.erase(it);
        continue;
      }
      for (Pipe* p : {&c.up, &c.down}) {
        if (!p->blocked && !p->chunks.empty()) next = std::min(next, p->chunks.front().due);
        // A full wire drains by itself: look again when it has room.
        if (!p->readEnded && p->wire->Full(now)) next = std::min(next, p->wire->freeAt - p->wire->queueLimit);
      }
      auto events = [&](const Pipe& reads, const Pipe& writes) {
        std::uint32_t e = 0;
        if (CanRead(reads, now)) e |= EPOLLIN;
        if (writes.blocked) e |= EPOLLOUT;
        // A socket nothing is waited for still reports a hang-up, at every wait while
        // level-triggered: once is enough.
        return e ? e : std::uint32_t{EPOLLET};
      };
      const std::uint32_t clientEvents = events(c.up, c.down);
      const std::uint32_t serverEvents = c.connected ? events(c.down, c.up) : EPOLLOUT;
      if (clientEvents != c.clientEvents)
        Watch(c.client, EPOLL_CTL_MOD, c.clientEvents = clientEvents, &c.clientTag);
      if (serverEvents != c.serverEvents)
        Watch(c.server, EPOLL_CTL_MOD, c.serverEvents = serverEvents, &c.serverTag);
      ++it;
    }
    itimerspec when{};
    if (next != INT64_MAX) {
      next = std::max(next, now + 1);
      when.it_value.tv_sec = next / 1'000'000'000;
      when.it_value.tv_nsec = next % 1'000'000'000;
    }
    timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
  }

  void Report() const {
    std::printf("{\"up_bytes\": %llu, \"down_bytes\": %llu, \"connections\": %llu, "
                "\"resets\": %llu, \"closed_by_server\": %llu}\n",
                static_cast<unsigned long long>(up_.bytes), static_cast<unsigned long long>(down_.bytes),
                static_cast<unsigned long long>(accepted_), static_cast<unsigned long long>(resets_),
                static_cast<unsigned long long>(serverClosed_));
    std::fflush(stdout);
  }

  Endpoint target_;
  Wire up_;
  Wire down_;
  Nanos handshake_ = 0;
  int epoll_ = -1;
  int listen_ = -1;
  int timer_ = -1;
  int signals_ = -1;
  int port_ = 0;
  std::uint64_t accepted_ = 0;
  std::uint64_t resets_ = 0;  // connections ended by a reset (an error on one side)
  std::uint64_t serverClosed_ = 0;  // connections the server closed before the client did
  std::list<Connection> connections_;  // a list: the sockets' tags point into it
};

}  // namespace

int main(int argc, char** argv) {
  std::string listen;
  std::string target;
  double delayMs = 25;
  double mbit = 100;
  double queueMs = 50;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) Die("usage: slow_link --listen HOST:PORT --target HOST:PORT [--delay-ms 25] "
                           "[--rate-mbit 100] [--queue-ms 50]");
    const char* value = argv[++i];
    if (arg == "--listen") listen = value;
    else if (arg == "--target") target = value;
    else if (arg == "--delay-ms") delayMs = std::atof(value);
    else if (arg == "--rate-mbit") mbit = std::atof(value);
    else if (arg == "--queue-ms") queueMs = std::atof(value);
    else Die("unknown option " + arg);
  }
  if (listen.empty() || target.empty() || mbit <= 0 || delayMs < 0 || queueMs <= 0)
    Die("--listen and --target are needed; rate and queue must be positive");
  // Wake-ups of the timer within microseconds, not the default 50 µs slack.
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  Relay relay(ParseEndpoint(listen), ParseEndpoint(target), static_cast<Nanos>(delayMs * 1e6), mbit,
              static_cast<Nanos>(queueMs * 1e6));
  std::printf("port %d\n", relay.Port());
  std::fflush(stdout);
  relay.Run();
  return 0;
}
