// The Windows tests make no certificates: their loopback server has no TLS.
#include <stdexcept>

#include "tests/support/TestCertificates.h"

namespace vel::test {

TestCertificates MakeTestCertificates(const std::string&, const std::string&) {
  throw std::runtime_error("test certificates are made by the Linux tests only");
}

}  // namespace vel::test
