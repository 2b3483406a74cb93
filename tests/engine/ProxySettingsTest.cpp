// The rules that pick a request's proxy from the user's settings: which variable
// counts for which address, what no_proxy sends direct, which proxies are refused, and
// the name the messages give a proxy.
#include <gtest/gtest.h>

#include <map>

#include "engine/http/ProxySettings.h"

namespace vel {
namespace {

// The lambda keeps its own copy of the map, so the lookup may outlive the argument. A variable set
// to "" is returned as an empty string and not as nullopt, which leaves it to EnvironmentProxy to
// treat the two alike, as the EmptyIsUnset row demands.
EnvironmentLookup Env(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

struct EnvCase {
  const char* name;
  std::map<std::string, std::string> env;
  const char* url;
  const char* expected;  // the proxy's address, "" direct, "-" no decision (the system's)
};

class EnvironmentProxyTest : public ::testing::TestWithParam<EnvCase> {};

TEST_P(EnvironmentProxyTest, ChoosesAsLibcurlDoes) {
  const EnvCase& c = GetParam();
  const std::optional<ProxyRoute> route = EnvironmentProxy(c.url, Env(c.env));
  if (std::string(c.expected) == "-") {
    // The streamed text is evaluated only when the check fails, and then a route exists to be
    // dereferenced.
    EXPECT_FALSE(route.has_value()) << route->url;
    return;
  }
  ASSERT_TRUE(route.has_value());
  // A route converts to false when its proxy is refused. A direct route is true with an empty url,
  // so emptiness alone must not be taken for an error.
  ASSERT_TRUE(*route) << route->reason;
  EXPECT_EQ(route->url, c.expected);
}

// The upper-case HTTP_PROXY is passed over on purpose, as in libcurl: a CGI server sets that name
// from a request's Proxy header. The other variables count in both cases, the lower one first. The
// variable for the address's scheme goes before all_proxy, and an empty one lets all_proxy step
// in. "-" and "" differ in the no_proxy rows: there a proxy was set and then waived, which is a
// decision for direct, while with no variable that counts the choice is left open.
INSTANTIATE_TEST_SUITE_P(
    Table, EnvironmentProxyTest,
    ::testing::Values(
        EnvCase{"Nothing", {}, "http://h/x", "-"},
        EnvCase{"HttpProxy", {{"http_proxy", "http://p:3128"}}, "http://h/x", "http://p:3128"},
        EnvCase{"UpperHttpProxyIgnored", {{"HTTP_PROXY", "http://evil:1"}}, "http://h/x", "-"},
        EnvCase{"HttpProxyNotForHttps", {{"http_proxy", "http://p:3128"}}, "https://h/x", "-"},
        EnvCase{"HttpsProxy", {{"https_proxy", "http://s:8080"}}, "https://h/x", "http://s:8080"},
        EnvCase{"UpperHttpsProxy", {{"HTTPS_PROXY", "http://S:8080"}}, "https://h/x", "http://S:8080"},
        EnvCase{"LowerBeforeUpper", {{"https_proxy", "http://a:1"}, {"HTTPS_PROXY", "http://b:2"}}, "https://h/",
                "http://a:1"},
        EnvCase{"AllProxy", {{"all_proxy", "socks5h://a:1080"}}, "https://h/", "socks5h://a:1080"},
        EnvCase{"UpperAllProxy", {{"ALL_PROXY", "socks5://a:1080"}}, "http://h/", "socks5://a:1080"},
        EnvCase{"SchemeProxyBeforeAll", {{"all_proxy", "http://a:1"}, {"http_proxy", "http://p:2"}}, "http://h/",
                "http://p:2"},
        EnvCase{"EmptyIsUnset", {{"http_proxy", ""}, {"all_proxy", "http://a:1"}}, "http://h/", "http://a:1"},
        EnvCase{"NoSchemeIsHttp", {{"http_proxy", "p:3128"}}, "http://h/", "http://p:3128"},
        EnvCase{"HttpsProxyScheme", {{"https_proxy", "https://p:443"}}, "https://h/", "https://p:443"},
        EnvCase{"CredentialsKept", {{"http_proxy", "http://u:pw@p:3128"}}, "http://h/", "http://u:pw@p:3128"},
        EnvCase{"NoProxyHost", {{"http_proxy", "http://p:1"}, {"no_proxy", "h"}}, "http://h/x", ""},
        EnvCase{"NoProxyUpper", {{"http_proxy", "http://p:1"}, {"NO_PROXY", "h"}}, "http://h/x", ""},
        EnvCase{"NoProxyOtherHost", {{"http_proxy", "http://p:1"}, {"no_proxy", "other"}}, "http://h/x",
                "http://p:1"},
        EnvCase{"NoProxyDomain", {{"https_proxy", "http://p:1"}, {"no_proxy", "intra.example"}},
                "https://updates.intra.example/", ""},
        EnvCase{"NoProxyNotASuffixOfAName", {{"http_proxy", "http://p:1"}, {"no_proxy", "example.com"}},
                "http://badexample.com/", "http://p:1"},
        EnvCase{"NoProxyAddress", {{"http_proxy", "http://p:1"}, {"no_proxy", "localhost, 127.0.0.1"}},
                "http://127.0.0.1:8080/", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct NoProxyCase {
  const char* name;
  const char* list;
  // True when the host is to be reached without the proxy.
  const char* host;
  bool direct;
};

class NoProxyTest : public ::testing::TestWithParam<NoProxyCase> {};

TEST_P(NoProxyTest, Matches) {
  EXPECT_EQ(NoProxyMatches(GetParam().list, GetParam().host), GetParam().direct);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NoProxyTest,
    ::testing::Values(NoProxyCase{"StarAlone", "*", "any.host", true},
                      NoProxyCase{"StarInAListIsNoWildcard", "a, *", "any.host", false},
                      NoProxyCase{"Exact", "update.example", "update.example", true},
                      NoProxyCase{"CaseBlind", "Update.Example", "update.EXAMPLE", true},
                      NoProxyCase{"LeadingDot", ".example", "a.example", true},
                      NoProxyCase{"LeadingDotAlsoTheDomain", ".example", "example", true},
                      NoProxyCase{"Subdomain", "example", "a.b.example", true},
                      NoProxyCase{"NoPartialLabel", "ample", "example", false},
                      NoProxyCase{"TrailingDotOfHost", "example", "example.", true},
                      NoProxyCase{"BlankSeparated", "a b\tc", "c", true},
                      NoProxyCase{"Network", "10.0.0.0/8", "10.20.30.40", true},
                      NoProxyCase{"OutsideNetwork", "10.0.0.0/8", "11.0.0.1", false},
                      NoProxyCase{"AddressIsNoName", "0.1", "10.0.0.1", false},
                      NoProxyCase{"NameEntryNotForAddress", "example", "127.0.0.1", false},
                      NoProxyCase{"Ipv6", "::1", "[::1]", true},
                      NoProxyCase{"Ipv6Bracketed", "[::1]", "::1", true},
                      NoProxyCase{"BadNetwork", "10.0.0.0/40", "10.0.0.1", false},
                      NoProxyCase{"Empty", "", "example", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProxySettings, AProxyOfAnotherKindIsRefusedNamingTheSettingWithoutThePassword) {
  for (const char* address : {"ftp://u:secret@p:21", "socks4://p:1080", "socks://p:1080", "file:///x"}) {
    const std::optional<ProxyRoute> route = EnvironmentProxy("http://h/", Env({{"http_proxy", address}}));
    ASSERT_TRUE(route.has_value()) << address;
    // A refusal is a route with a value that converts to false. Without a value it would look like
    // "nothing set", and a caller could go on to the system's proxy.
    EXPECT_FALSE(*route) << address;
    EXPECT_EQ(route->kind, ProxyErrorKind::Unsupported);
    // rfind with position 0 looks only at the start, so a result of 0 means the text begins with
    // this.
    EXPECT_EQ(route->reason.rfind("Die Proxy-Einstellung http_proxy (", 0), 0u) << route->reason;
    EXPECT_NE(route->reason.find(") wird nicht unterstützt: möglich sind http, https, socks5 und socks5h"),
              std::string::npos)
        << route->reason;
    EXPECT_EQ(route->reason.find("secret"), std::string::npos) << route->reason;
    EXPECT_EQ(route->url, "");
  }
  // The whole sentence once: user and password are gone from the address, scheme and port stay.
  EXPECT_EQ(EnvironmentProxy("http://h/", Env({{"http_proxy", "ftp://u:secret@p:21"}}))->reason,
            "Die Proxy-Einstellung http_proxy (ftp://p:21) wird nicht unterstützt: möglich sind http, https, "
            "socks5 und socks5h");
}

// The proxy is checked before no_proxy is applied. The other way round, the wrong setting would
// show only for some hosts.
TEST(ProxySettings, ARefusedProxyIsRefusedEvenForAHostThatNoProxySendsDirect) {
  // A setting that is wrong says so, whichever host the request is for.
  const auto route = EnvironmentProxy("http://h/", Env({{"http_proxy", "gopher://p:1"}, {"no_proxy", "h"}}));
  ASSERT_TRUE(route.has_value());
  EXPECT_FALSE(*route);
}

TEST(ProxySettings, FirstUsableOfTheSystemsList) {
  struct Case {
    std::vector<std::string> list;
    const char* url;
  } cases[] = {
      {{}, ""},
      {{"direct://"}, ""},
      {{"http://p:3128", "direct://"}, "http://p:3128"},
      {{"socks://s:1080", "http://p:3128"}, "http://p:3128"},
      {{"socks4://s:1080", "direct://"}, ""},
      {{"socks5://s:1080"}, "socks5://s:1080"},
  };
  for (const Case& c : cases) {
    const ProxyRoute route = FirstUsableProxy(c.list, "des Systems");
    ASSERT_TRUE(route) << route.reason;
    EXPECT_EQ(route.url, c.url);
  }
  // With nothing usable in a list that isn't empty, the result is a refusal, and its message names
  // the first entry, not the last one tried.
  const ProxyRoute refused = FirstUsableProxy({"socks4://s:1080", "pac+http://x/"}, "des Systems");
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.reason,
            "Die Proxy-Einstellung des Systems (socks4://s:1080) wird nicht unterstützt: möglich sind http, "
            "https, socks5 und socks5h");
}

TEST(ProxySettings, NameIsHostAndPortWithoutCredentials) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://u:pw@proxy.example:3128", "proxy.example:3128"},
      {"proxy:8080", "proxy:8080"},
      {"http://proxy", "proxy:1080"},
      {"https://proxy", "proxy:443"},
      {"http://[::1]:3128/", "[::1]:3128"},
      {"socks5h://u@s:9050", "s:9050"},
  };
  // An address without a port gets libcurl's default for its scheme, 1080 for http and 443 for
  // https. An IPv6 address keeps its brackets, so that its colons stay apart from the port's.
  for (const auto& [address, name] : cases) EXPECT_EQ(ProxyName(address), name) << address;
  const ProxyRoute route = CheckedProxy("http://u:pw@p:3128", "http_proxy");
  ASSERT_TRUE(route);
  // The flag tells that the address carries a user or password, which the name leaves out.
  EXPECT_TRUE(route.credentials);
  EXPECT_EQ(route.name, "p:3128");
  EXPECT_FALSE(CheckedProxy("http://p:3128", "http_proxy").credentials);
}

}  // namespace
}  // namespace vel
