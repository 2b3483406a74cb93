/*
 * Wraps OpenSSL's server side: one context holds the certificate and key, and each connection
 * makes its own session from it over an accepted socket. Handshake must succeed before Read or
 * Write, which use the session without the null check Handshake makes. A failed handshake, read or
 * write empties the thread's OpenSSL error queue, because a leftover entry could distort how a
 * later call's result is judged.
 */
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>

#include "tests/support/LoopbackTls.h"

namespace vel::test {

struct TlsServerContext::Impl {
  SSL_CTX* ctx = nullptr;
};

TlsServerContext::TlsServerContext(const TlsIdentity& tls) : impl(std::make_unique<Impl>()) {
  // A client that drops the connection must not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  impl->ctx = SSL_CTX_new(TLS_server_method());
  if (!impl->ctx || SSL_CTX_use_certificate_chain_file(impl->ctx, tls.certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(impl->ctx, tls.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    // A throwing constructor gets no destructor call, so the context is freed here; SSL_CTX_free
    // accepts null.
    SSL_CTX_free(impl->ctx);
    throw std::runtime_error("loopback server: cannot load " + tls.certFile + " and " + tls.keyFile);
  }
}

TlsServerContext::~TlsServerContext() { SSL_CTX_free(impl->ctx); }

struct TlsConnection::Impl {
  SSL* ssl = nullptr;
};

TlsConnection::TlsConnection(TlsServerContext& context, sockets::Socket socket) : impl_(std::make_unique<Impl>()) {
  impl_->ssl = SSL_new(context.impl->ctx);
  // SSL_set_fd does not hand over ownership: SSL_free leaves the socket open.
  if (impl_->ssl) SSL_set_fd(impl_->ssl, socket);
}

TlsConnection::~TlsConnection() { SSL_free(impl_->ssl); }

bool TlsConnection::Handshake() {
  if (impl_->ssl && SSL_accept(impl_->ssl) == 1) return true;
  ERR_clear_error();
  return false;
}

long TlsConnection::Read(char* data, std::size_t size) {
  // OpenSSL takes an int length, so larger sizes are capped.
  int got = SSL_read(impl_->ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
  if (got <= 0) ERR_clear_error();
  return got;
}

long TlsConnection::Write(const char* data, std::size_t size) {
  int w = SSL_write(impl_->ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
  if (w <= 0) ERR_clear_error();
  return w;
}

void TlsConnection::CloseNotify() { SSL_shutdown(impl_->ssl); }

}  // namespace vel::test
