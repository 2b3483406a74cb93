#include <gtest/gtest.h>

#include <string>

#include "platform/WebAddress.h"

namespace vel {
namespace {

struct AddressCase {
  const char* name;
  std::string address;
  bool web;
};

class WebAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(WebAddress, OnlyHttpAndHttpsWithAHostAndNoBlanks) {
  EXPECT_EQ(IsWebAddress(GetParam().address), GetParam().web);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebAddress,
    ::testing::Values(AddressCase{"Http", "http://www.vellumark.example/download", true},
                      AddressCase{"Https", "https://www.vellumark.example", true},
                      AddressCase{"SchemeInCapitals", "HtTpS://www.vellumark.example/", true},
                      AddressCase{"PortQueryFragment", "http://127.0.0.1:8080/a?b=c&d=%20#e", true},
                      AddressCase{"Umlauts", "https://bücher.example/ä", true},
                      AddressCase{"Empty", "", false},
                      AddressCase{"AbsolutePath", "/usr/bin/id", false},
                      AddressCase{"RelativePath", "bin/update.sh", false},
                      AddressCase{"FileScheme", "file:///etc/passwd", false},
                      AddressCase{"Javascript", "javascript:alert(1)", false},
                      AddressCase{"Ftp", "ftp://www.vellumark.example/", false},
                      AddressCase{"NoSlashes", "http:www.vellumark.example", false},
                      AddressCase{"SchemeOnly", "https://", false},
                      AddressCase{"EmptyHost", "http:///usr/bin/id", false},
                      AddressCase{"QueryWithoutHost", "http://?x", false},
                      AddressCase{"LeadingBlank", " http://www.vellumark.example/", false},
                      AddressCase{"BlankInside", "http://a.example/ b", false},
                      AddressCase{"LineBreak", "http://a.example/\n/usr/bin/id", false},
                      AddressCase{"Tab", "http://a.example/\t", false},
                      AddressCase{"Delete", "http://a.example/\x7f", false},
                      AddressCase{"Nul", std::string("http://a.example/\0x", 19), false},
                      AddressCase{"Option", "--help", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vel
