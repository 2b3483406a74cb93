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
#include "engine/http/WinHttpApi.h"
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

// The session's TLS versions: 1.2 and 1.3, or 1.2 alone where the system does not know
// 1.3's flag. Stand-ins for WinHttpSetOption play the systems.
enum class TlsSystem { KnowsBoth, Only12, RefusesAll };
TlsSystem tlsSystem;
std::vector<DWORD> tlsAsked;

BOOL WINAPI FakeSetOption(HINTERNET, DWORD option, LPVOID buffer, DWORD length) {
  if (option != WINHTTP_OPTION_SECURE_PROTOCOLS || length != sizeof(DWORD)) {
    SetLastError(ERROR_WINHTTP_INVALID_OPTION);
    return FALSE;
  }
  const DWORD flags = *static_cast<DWORD*>(buffer);
  tlsAsked.push_back(flags);
  if (tlsSystem == TlsSystem::RefusesAll) {
    SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
    return FALSE;
  }
  if (tlsSystem == TlsSystem::Only12 && (flags & WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

constexpr DWORD kTls12 = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
constexpr DWORD kTls13 = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;

struct TlsCase {
  const char* label;
  TlsSystem system;
  DWORD taken;
  std::vector<DWORD> asked;
};

class SessionTls : public ::testing::TestWithParam<TlsCase> {};

TEST_P(SessionTls, TakesTls12AndTls13WhereTheSystemKnowsThem) {
  tlsSystem = GetParam().system;
  tlsAsked.clear();
  EXPECT_EQ(http::RequireModernTls(reinterpret_cast<HINTERNET>(1), FakeSetOption), GetParam().taken);
  EXPECT_EQ(tlsAsked, GetParam().asked);
}

INSTANTIATE_TEST_SUITE_P(
    Systems, SessionTls,
    ::testing::Values(TlsCase{"Windows10", TlsSystem::KnowsBoth, kTls12 | kTls13, {kTls12 | kTls13}},
                      TlsCase{"Windows7", TlsSystem::Only12, kTls12, {kTls12 | kTls13, kTls12}},
                      TlsCase{"OtherRefusal", TlsSystem::RefusesAll, 0, {kTls12 | kTls13}}),
    [](const auto& info) { return std::string(info.param.label); });

// The system's own WinHTTP takes the setting on a session.
TEST(SessionTlsSystem, TheSystemTakesTls12) {
  HINTERNET session = http::WinHttp().Open(L"test", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                           WINHTTP_NO_PROXY_BYPASS, 0);
  ASSERT_NE(session, nullptr);
  EXPECT_NE(http::RequireModernTls(session) & kTls12, 0u);
  http::WinHttp().CloseHandle(session);
}

}  // namespace
}  // namespace vel
