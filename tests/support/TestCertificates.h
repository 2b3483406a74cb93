#pragma once
// A certificate authority and a server certificate (for 127.0.0.1 and localhost unless
// told otherwise) signed by it, made with the openssl tool in a folder the caller owns, for HTTPS on loopback.

#include <string>

#include "tests/support/LoopbackServer.h"

namespace vel::test {

struct TestCertificates {
  std::string caFile;   // the CA's certificate (PEM): what a client must trust
  TlsIdentity server;   // certificate and key for LoopbackServer
};

// Throws when the openssl tool fails. names: the server certificate's subjectAltName.
TestCertificates MakeTestCertificates(const std::string& dir,
                                      const std::string& names = "IP:127.0.0.1,DNS:localhost");

}  // namespace vel::test
