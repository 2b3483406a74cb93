#pragma once
// The loopback server's TLS side: OpenSSL in the Linux tests. The Windows tests have
// no OpenSSL; there a server with a TlsIdentity cannot be made.

#include <memory>

#include "tests/support/LoopbackServer.h"
#include "tests/support/Sockets.h"

namespace vel::test {

class TlsServerContext {
 public:
  // Throws when the certificate or key cannot be loaded, or the build has no TLS.
  explicit TlsServerContext(const TlsIdentity& identity);
  ~TlsServerContext();
  TlsServerContext(const TlsServerContext&) = delete;
  TlsServerContext& operator=(const TlsServerContext&) = delete;

  struct Impl;
  std::unique_ptr<Impl> impl;
};

// One accepted connection's TLS session.
class TlsConnection {
 public:
  TlsConnection(TlsServerContext& context, sockets::Socket socket);
  ~TlsConnection();
  TlsConnection(const TlsConnection&) = delete;
  TlsConnection& operator=(const TlsConnection&) = delete;

  bool Handshake();
  long Read(char* data, std::size_t size);         // <= 0: closed or failed
  long Write(const char* data, std::size_t size);  // <= 0: failed
  void CloseNotify();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vel::test
