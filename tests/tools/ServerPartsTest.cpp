// The server's small rules that its command line and log rest on.
#include <gtest/gtest.h>

#include "tools/server/ListenAddress.h"
#include "tools/server/RequestLog.h"
#include "tests/support/CaseName.h"

namespace {

using vel::serve::ListenAddress;
using vel::serve::ParseListenAddress;

struct AddressCase {
  std::string text;
  std::string host;  // "" = refused
  int port;
};

class ListenAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ListenAddressTest, ParsesHostAndPort) {
  const AddressCase& c = GetParam();
  // An empty host marks a text that must be refused; the case's port is not looked at then.
  if (c.host.empty()) {
    EXPECT_THROW(ParseListenAddress(c.text), std::runtime_error) << c.text;
    return;
  }
  const ListenAddress a = ParseListenAddress(c.text);
  EXPECT_EQ(a.host, c.host);
  EXPECT_EQ(a.port, c.port);
  // Formatting must give text that parses again: host ::1 needs its brackets back, as the bare
  // form is among the refused cases.
  EXPECT_EQ(ParseListenAddress(vel::serve::FormatListenAddress(a)).host, c.host);
}

// Without a port the answer is 80, and an explicit 0 is accepted. Refused are a bare ::1, an empty
// host or port, 65536 (one above the largest port), and stray characters after the digits or the
// bracket.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListenAddressTest,
    ::testing::Values(AddressCase{"127.0.0.1:48080", "127.0.0.1", 48080},
                      AddressCase{"localhost", "localhost", 80},
                      AddressCase{"127.0.0.1:0", "127.0.0.1", 0},
                      AddressCase{"[::1]:8080", "::1", 8080}, AddressCase{"[::1]", "::1", 80},
                      AddressCase{"::1", "", 0}, AddressCase{"127.0.0.1:", "", 0},
                      AddressCase{":8080", "", 0}, AddressCase{"host:65536", "", 0},
                      AddressCase{"host:80x", "", 0}, AddressCase{"[::1]8080", "", 0},
                      AddressCase{"", "", 0}),
    [](const auto& info) { return vel::test::SpeltName(info.param.text); });

TEST(ListenAddressTest, DefaultStaysOnThisMachine) {
  const ListenAddress a = vel::serve::DefaultListenAddress();
  EXPECT_TRUE(a.host == "localhost" || a.host == "::1" || a.host.rfind("127.", 0) == 0) << a.host;
  EXPECT_EQ(a.port, ParseListenAddress(VELLUMARK_UPDATE_HOST).port);
}

TEST(RequestLineTest, KeepsOneRequestOnOneLineOfSixFields) {
  vel::serve::RequestRecord r;
  // 1700000000 seconds and 123 milliseconds after the epoch, which gives the expected
  // 22:13:20.123Z.
  r.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000123));
  r.client = "127.0.0.1:5000";
  r.method = "GET";
  // The space and line break would add fields and a forged second line if logged raw; escaped as
  // %20, %0D and %0A they stay inside the fourth field.
  r.target = "/files/a b\r\nFAKE 200 1";
  r.status = 404;
  r.bytes = 10;
  EXPECT_EQ(vel::serve::FormatRequestLine(r),
            "2023-11-14T22:13:20.123Z 127.0.0.1:5000 GET /files/a%20b%0D%0AFAKE%20200%201 404 10");
}

}  // namespace
