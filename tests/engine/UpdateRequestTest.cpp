/*
 * Checks how an update request is put together, from its URL to its header lines. The functions
 * under test take strings and numbers and return text, so nothing is sent and no server or
 * platform is needed. Branding and local version are put through the same table of encodings,
 * since both end up in the query. Further tables cover the scheme and port of the host, and the
 * last test compares the complete header list for whole URLs.
 */
#include <gtest/gtest.h>

#include "engine/RequestHeaders.h"
#include "engine/TextEncoding.h"
#include "engine/UpdateRequest.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

// The raw text need not be valid UTF-8: some cases hold Windows-1252 bytes on purpose, to show
// what becomes of them.
struct EncodeCase {
  std::string raw;   // as the program holds it (UTF-8)
  std::string sent;  // the bytes of the request line
};

std::ostream& operator<<(std::ostream& os, const EncodeCase& c) { return os << '"' << c.raw << '"'; }

// Both tests below run over the same cases, so a rule changed for only one of the two parameters
// makes the other one fail.
class BrandingInUrlTest : public ::testing::TestWithParam<EncodeCase> {};

// The branding is the last parameter. Comparing the whole URL therefore also shows that nothing
// follows it and that nothing in it was cut off.
TEST_P(BrandingInUrlTest, EndsTheUrlSafely) {
  const std::string prefix = "http://h/update/update.php?fnc=getUpdateInformation&localVersion=1.2.3.4&branding=";
  EXPECT_EQ(UpdateRequestUrl("h", "1.2.3.4", GetParam().raw), prefix + GetParam().sent);
}

TEST_P(BrandingInUrlTest, LocalVersionFollowsTheSameRule) {
  EXPECT_EQ(UpdateRequestUrl("h", GetParam().raw, "b"),
            "http://h/update/update.php?fnc=getUpdateInformation&localVersion=" + GetParam().sent + "&branding=b");
}

// Valid UTF-8 is turned into Windows-1252 before it is escaped: C3 BC becomes FC and is sent as
// %FC. In the last case the final FF makes the whole text invalid as UTF-8, so even its good pair
// C3 B6 is sent byte by byte as %C3%B6. "&", "=", "+" and "%" pass unescaped; a space, "#",
// control characters and bytes from 7F up do not. The text with a zero byte needs its length
// given, or it would end after "a".
INSTANTIATE_TEST_SUITE_P(
    Brandings, BrandingInUrlTest,
    ::testing::Values(EncodeCase{"", ""}, EncodeCase{"Acme-1.0_x~", "Acme-1.0_x~"},
                      EncodeCase{"a&b=c", "a&b=c"}, EncodeCase{"a b+c", "a%20b+c"},
                      EncodeCase{"x\\y", "x\\y"},
                      EncodeCase{"a&b=c #x\\y", "a&b=c%20%23x\\y"},  // "#" would start a fragment
                      EncodeCase{"#", "%23"}, EncodeCase{"%41?/", "%41?/"},
                      EncodeCase{"!\"$'()*,/:;<>@[]^`{|}", "!\"$'()*,/:;<>@[]^`{|}"},
                      EncodeCase{"\r\nHost: evil", "%0D%0AHost:%20evil"},
                      EncodeCase{std::string("a\0b", 3), "a%00b"}, EncodeCase{"\t\x7F", "%09%7F"},
                      EncodeCase{"M\xC3\xBCller", "M%FCller"},
                      EncodeCase{"Gr\xC3\xB6\xC3\x9F" "e \xC3\x84rger", "Gr%F6%DFe%20%C4rger"},
                      EncodeCase{"\xE2\x82\xAC\xC5\x92\xE2\x84\xA2", "%80%8C%99"},  // Euro sign, OE, trade mark
                      EncodeCase{"\xC3\xA9\xC3\xBF", "%E9%FF"},
                      EncodeCase{"\xC4\x80" "a\xE6\x97\xA5\xF0\x9F\x98\x80", "?a??"},  // outside the code page
                      EncodeCase{"Gr\xF6\xDF" "e\xFF", "Gr%F6%DFe%FF"},  // not UTF-8: Windows-1252 already
                      EncodeCase{"Gr\xC3\xB6\xC3\x9F" "e\xFF", "Gr%C3%B6%C3%9Fe%FF"}),
    [](const auto& info) { return vel::test::SpeltName(info.param.raw); });

// Includes the five bytes to which Windows-1252 assigns no character, such as 81 and 8D: they have
// to survive the round trip too. The zero byte is left out of the loop.
TEST(Utf8ToWindows1252, EveryByteOfTheCodePageComesBack) {
  for (int b = 0x01; b <= 0xFF; ++b) {
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(byte)), byte) << "byte " << b;
  }
}

// The "|" between the characters shows that each yields a single mark, however many bytes it
// takes.
TEST(Utf8ToWindows1252, ACharacterOutsideTheCodePageIsOneQuestionMark) {
  // U+0100, U+20AD (beside the Euro sign), U+FFFD, U+10FFFF: two, three and four bytes.
  EXPECT_EQ(Utf8ToWindows1252("<\xC4\x80|\xE2\x82\xAD|\xEF\xBF\xBD|\xF4\x8F\xBF\xBF>"), "<?|?|?|?>");
}

TEST(UpdateRequestUrl, CarriesHostVersionAndBranding) {
  EXPECT_EQ(UpdateRequestUrl("updates.example:8080", "0.0.0.0", "acme"),
            "http://updates.example:8080/update/update.php?fnc=getUpdateInformation&localVersion=0.0.0.0&branding=acme");
}

// start is written out for each case and not derived from host, because the two can differ: a
// final slash of the host is dropped.
struct SchemeCase {
  std::string host;
  std::string start;  // of the request's address, up to "/update/"
};

std::ostream& operator<<(std::ostream& os, const SchemeCase& c) { return os << '"' << c.host << '"'; }

class ServerSchemeTest : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(ServerSchemeTest, PlainHttpUnlessTheHostNamesItsScheme) {
  EXPECT_EQ(UpdateRequestUrl(GetParam().host, "1.0.0.0", "b"),
            GetParam().start + "/update/update.php?fnc=getUpdateInformation&localVersion=1.0.0.0&branding=b");
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ServerSchemeTest,
    ::testing::Values(SchemeCase{"updates.example.com", "http://updates.example.com"},
                      SchemeCase{"127.0.0.1:48080", "http://127.0.0.1:48080"},
                      SchemeCase{"https://updates.example.com", "https://updates.example.com"},
                      SchemeCase{"https://updates.example.com:8443/", "https://updates.example.com:8443"},
                      SchemeCase{"HTTPS://Updates.Example.com", "HTTPS://Updates.Example.com"},
                      SchemeCase{"http://updates.example.com", "http://updates.example.com"}),
    [](const auto& info) { return vel::test::SpeltName(info.param.host); });

// The 66 are 52 letters, 10 digits and "-", ".", "_" and "~", which makes 636 characters in all.
// The fragments looked for lie at the edges of these ranges, where an off-by-one would show: "/"
// just before "0", ":" just after "9", "[" after "Z" and "{" after "z".
TEST(PercentEncode, EveryByteOutsideTheUnreservedSet) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  std::string encoded = PercentEncode(all);
  // 66 unreserved bytes stay; the other 190 become three characters each.
  EXPECT_EQ(encoded.size(), 66u + 190u * 3u);
  EXPECT_NE(encoded.find("%7F%80"), std::string::npos);
  EXPECT_NE(encoded.find("-.%2F0123456789%3A"), std::string::npos);
  EXPECT_NE(encoded.find("Z%5B%5C%5D%5E_%60a"), std::string::npos);
  EXPECT_NE(encoded.find("z%7B%7C%7D~%7F"), std::string::npos);
}

struct HostCase {
  std::string host;
  int port;
  std::string value;
};

class HostHeaderTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostHeaderTest, PortOnlyWhenNot80) {
  EXPECT_EQ(HostHeaderValue(GetParam().host, GetParam().port), GetParam().value);
}

// The third argument is the port that may be left out. With 443 there, port 80 has to be written,
// although the two-argument call omits it.
TEST(HostHeader, PortOnlyWhenNotTheSchemesOwn) {
  EXPECT_EQ(HostHeaderValue("updates.example", 443, 443), "updates.example");
  EXPECT_EQ(HostHeaderValue("updates.example", 80, 443), "updates.example:80");
}

// An IPv6 address given without brackets gets them, as "::1" with port 81 becomes "[::1]:81";
// otherwise the port could not be told from the address. One that already has brackets does not
// get a second pair.
INSTANTIATE_TEST_SUITE_P(Hosts, HostHeaderTest,
                         ::testing::Values(HostCase{"updates.example", 80, "updates.example"},
                                           HostCase{"updates.example", 8080, "updates.example:8080"},
                                           HostCase{"127.0.0.1", 443, "127.0.0.1:443"},
                                           HostCase{"[::1]", 80, "[::1]"}, HostCase{"::1", 81, "[::1]:81"}),
    [](const auto& info) {
      return vel::test::SpeltName(info.param.host) + "_port_" + std::to_string(info.param.port);
    });

// Comparing whole lists checks the order and also that no further header slips in. Only the Host
// line varies between the URLs.
TEST(RequestHeaders, ExactlyFourInOrder) {
  const std::vector<std::string> tail = {"Accept: text/html, */*", "Accept-Encoding: identity",
                                         "User-Agent: Mozilla/3.0 (compatible; Indy Library)"};
  auto with = [&](const std::string& host) {
    std::vector<std::string> v = {"Host: " + host};
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
  };
  EXPECT_EQ(RequestHeaders("http://updates.example/a?b"), with("updates.example"));
  // A port spelled out in the URL is still left out when it is the scheme's own. The last line is
  // the counterpart: port 80 under https stays.
  EXPECT_EQ(RequestHeaders("http://updates.example:80/a"), with("updates.example"));
  EXPECT_EQ(RequestHeaders("http://Updates.Example:8080/"), with("Updates.Example:8080"));
  EXPECT_EQ(RequestHeaders("http://[::1]:9000/"), with("[::1]:9000"));
  EXPECT_EQ(RequestHeaders("https://updates.example/a"), with("updates.example"));
  EXPECT_EQ(RequestHeaders("https://updates.example:443/a"), with("updates.example"));
  EXPECT_EQ(RequestHeaders("https://updates.example:80/a"), with("updates.example:80"));
}

}  // namespace
}  // namespace vel
