// The Windows tests' loopback server speaks plain HTTP only.
#include <stdexcept>

#include "tests/support/LoopbackTls.h"

namespace vel::test {

// Empty but needed: the unique_ptr's destructor must see a complete type.
struct TlsServerContext::Impl {};

// As this constructor cannot finish, there is no context to build a TlsConnection from; the
// members below satisfy the linker and report failure.
TlsServerContext::TlsServerContext(const TlsIdentity&) {
  throw std::runtime_error("loopback server: this build has no TLS");
}

TlsServerContext::~TlsServerContext() = default;

struct TlsConnection::Impl {};

TlsConnection::TlsConnection(TlsServerContext&, sockets::Socket) {}
TlsConnection::~TlsConnection() = default;
bool TlsConnection::Handshake() { return false; }
long TlsConnection::Read(char*, std::size_t) { return -1; }
long TlsConnection::Write(const char*, std::size_t) { return -1; }
void TlsConnection::CloseNotify() {}

}  // namespace vel::test
