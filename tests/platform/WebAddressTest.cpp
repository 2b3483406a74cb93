#include <gtest/gtest.h>

#include <string>

#include "platform/WebAddress.h"

namespace vel {
namespace {

struct AddressCase {
  const char* name;
  // A std::string and not a char pointer, since one case holds a NUL in the middle and has to keep
  // its full length.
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

struct SchemeCase {
  const char* name;
  std::string written, address;
};

class WebScheme : public ::testing::TestWithParam<SchemeCase> {};

// Only "www." stands for a web page without its scheme; everything else is left to
// IsWebAddress as written.
TEST_P(WebScheme, OnlyAWwwAddressGetsHttp) {
  EXPECT_EQ(WithWebScheme(GetParam().written), GetParam().address);
  EXPECT_EQ(IsWebAddress(WithWebScheme(GetParam().written)), IsWebAddress(GetParam().address));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebScheme,
    ::testing::Values(SchemeCase{"Www", "www.example.com/download", "http://www.example.com/download"},
                      SchemeCase{"WwwInCapitals", "WwW.example.com", "http://WwW.example.com"},
                      SchemeCase{"Http", "http://www.example.com", "http://www.example.com"},
                      SchemeCase{"Https", "https://www.example.com", "https://www.example.com"},
                      SchemeCase{"OtherHost", "example.com/download", "example.com/download"},
                      SchemeCase{"WwwWithoutDot", "wwwexample.com", "wwwexample.com"},
                      SchemeCase{"WwwAfterABlank", " www.example.com", " www.example.com"},
                      SchemeCase{"WwwWithABlank", "www.example.com/ x", "http://www.example.com/ x"},
                      SchemeCase{"Path", "/usr/bin/www.sh", "/usr/bin/www.sh"},
                      SchemeCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebSchemeOpened, AWwwAddressWithABlankIsStillNoWebAddress) {
  EXPECT_TRUE(IsWebAddress(WithWebScheme("www.example.com/download")));
  EXPECT_FALSE(IsWebAddress(WithWebScheme("www.example.com/ x")));
}

}  // namespace
}  // namespace vel
