/*
 * Runs the openssl command line three times to get a throwaway CA and a server certificate signed
 * by it. Each step reads files the one before it wrote: first the CA key and certificate, then the
 * server key and its signing request, then the signature that joins them. A command that fails
 * throws and ends the sequence.
 */
#include "tests/support/TestCertificates.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace vel::test {

namespace {

void Run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("openssl failed: " + command);
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

TestCertificates MakeTestCertificates(const std::string& dir, const std::string& names) {
  const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  TestCertificates c;
  c.caFile = base + "ca.pem";
  c.server.certFile = base + "server.pem";
  c.server.keyFile = base + "server.key";
  const std::string caKey = base + "ca.key", csr = base + "server.csr", ext = base + "server.ext";
  {
    // The block closes the stream, so the extensions are on disk before openssl reads them.
    std::ofstream out(ext);
    out << "basicConstraints=CA:FALSE\n"
           "keyUsage=digitalSignature\n"
           "extendedKeyUsage=serverAuth\n"
           "subjectAltName=" << names << "\n";
  }
  // -nodes leaves the keys unencrypted; otherwise openssl would ask for a passphrase.
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
  Run("openssl req -x509" + ec + " -keyout " + Quoted(caKey) + " -out " + Quoted(c.caFile) +
      " -days 2 -subj '/CN=Vellumark Test CA'");
  Run("openssl req" + ec + " -keyout " + Quoted(c.server.keyFile) + " -out " + Quoted(csr) +
      " -subj '/CN=127.0.0.1'");
  Run("openssl x509 -req -in " + Quoted(csr) + " -CA " + Quoted(c.caFile) + " -CAkey " + Quoted(caKey) +
      " -CAcreateserial -days 2 -extfile " + Quoted(ext) + " -out " + Quoted(c.server.certFile));
  return c;
}

}  // namespace vel::test
