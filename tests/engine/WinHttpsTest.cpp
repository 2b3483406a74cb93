// HTTPS through WinHTTP under Wine, against Python's HTTPS server on the Linux side
// (win_https.sh starts it and names a file it serves in VEL_HTTPS_URL; VEL_HTTPS_CA is
// its CA's PEM file). WinHTTP trusts only the system's certificate store: the CA is refused until it
// is in the machine's trusted roots, and accepted after.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/http/HttpClient.h"
#include "tests/support/TempDir.h"

namespace vel {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The CA in the machine's trusted roots while the object lives.
class TrustedRoot {
 public:
  explicit TrustedRoot(const std::string& pemFile) {
    const std::string pem = test::ReadFileBytes(pemFile);
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &size, nullptr, nullptr))
      throw std::runtime_error("not a PEM certificate: " + pemFile);
    std::vector<BYTE> der(size);
    CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                         nullptr, nullptr);
    store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!store_ ||
        !CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, der.data(), size,
                                          CERT_STORE_ADD_REPLACE_EXISTING, &added_))
      throw std::runtime_error("cannot add the CA to the trusted roots (" + std::to_string(GetLastError()) + ")");
    // Written through to the store that a new chain engine opens.
    CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
  }
  ~TrustedRoot() {
    if (added_) CertDeleteCertificateFromStore(added_);
    if (store_) {
      CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
      CertCloseStore(store_, 0);
    }
  }
  TrustedRoot(const TrustedRoot&) = delete;
  TrustedRoot& operator=(const TrustedRoot&) = delete;

 private:
  HCERTSTORE store_ = nullptr;
  PCCERT_CONTEXT added_ = nullptr;
};

class WinHttps : public ::testing::Test {
 protected:
  void SetUp() override {
    if (url.empty() || ca.empty()) GTEST_SKIP() << "run by win_https.sh, which starts the HTTPS server";
  }
  std::string url = Env("VEL_HTTPS_URL");
  std::string ca = Env("VEL_HTTPS_CA");
};

// Each in a process of its own (win_https.sh runs them one by one): a process keeps
// the trusted roots it saw at its first TLS connection.
TEST_F(WinHttps, AnUnknownAuthorityIsRefused) {
  std::string body;
  HttpResult r = HttpClient().Get(url, body);
  EXPECT_FALSE(r);
  EXPECT_EQ(r.kind, HttpErrorKind::Tls) << r.reason;
  EXPECT_EQ(r.reason.rfind("Keine sichere Verbindung zum Server möglich (WinHTTP ", 0), 0u) << r.reason;
  EXPECT_EQ(body, "");
}

TEST_F(WinHttps, AcceptedOnceTheCaIsATrustedRoot) {
  TrustedRoot trust(ca);
  std::string body;
  HttpClient client(HttpOptions{true, 14});
  HttpResult r = client.Get(url, body);
  ASSERT_TRUE(r) << r.reason;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(body, "vellumark over https\n");

  test::TempDir dir;
  const int fd = ::open(dir.File("page").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  r = client.Download(url, fd);
  ::close(fd);
  ASSERT_TRUE(r) << r.reason;
  EXPECT_EQ(test::ReadFileBytes(dir.File("page")), "vellumark over https\n");
}

}  // namespace
}  // namespace vel
