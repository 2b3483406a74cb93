/*
 * Works out which proxy, if any, a request should use, from environment variables or from a list
 * of candidates. EnvironmentProxy picks the variable for the URL's scheme, has CheckedProxy turn
 * its value into a route, and then lets the no_proxy list overrule it. FirstUsableProxy does the
 * choosing for a list. Both rely on Split to take an address apart, and the parts decide whether
 * it is usable and how messages name it.
 */
#include "engine/http/ProxySettings.h"

#include <cstdint>
#include <cstdlib>

#include "engine/WebUrl.h"
#include "engine/http/HttpMessages.h"

namespace vel {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCopy(std::string s) {
  for (char& c : s) c = Lower(c);
  return s;
}

// The parts of a proxy address that decide what it is.
struct ProxyAddress {
  std::string scheme;    // lower case; "http" when none was written
  std::string userinfo;  // "user:password" or ""
  std::string host;      // as written, IPv6 with brackets
  std::string port;      // "" when none was written
};

// Cuts from the outside in: scheme, then anything from the first "/", "?" or "#", then the
// credentials, then the port. It does not judge the parts, so the host may come out empty; callers
// check that.
ProxyAddress Split(const std::string& address) {
  ProxyAddress a;
  std::string rest = address;
  const std::size_t sep = rest.find("://");
  if (sep != std::string::npos) {
    a.scheme = LowerCopy(rest.substr(0, sep));
    rest = rest.substr(sep + 3);
  } else {
    a.scheme = "http";
  }
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // The last "@" separates the credentials, so a password containing "@" stays whole.
  const std::size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    a.userinfo = rest.substr(0, at);
    rest = rest.substr(at + 1);
  }
  std::size_t colon = std::string::npos;
  // The colons inside an IPv6 address are not port separators; only one right after the bracket
  // is. "[::1]:3128" gives host "[::1]" and port "3128".
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close != std::string::npos && close + 1 < rest.size() && rest[close + 1] == ':') colon = close + 1;
  } else {
    colon = rest.rfind(':');
  }
  if (colon != std::string::npos) {
    a.port = rest.substr(colon + 1);
    rest = rest.substr(0, colon);
  }
  a.host = rest;
  return a;
}

bool Usable(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "socks5" || scheme == "socks5h";
}

// The address as messages may show it: scheme, host and port, never the credentials.
std::string Shown(const ProxyAddress& a) {
  return a.scheme + "://" + a.host + (a.port.empty() ? "" : ":" + a.port);
}

// A variable set to an empty value counts as not set, so FirstSet moves on to the next name.
std::optional<std::string> NonEmpty(const EnvironmentLookup& env, const char* name) {
  std::optional<std::string> value = env(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// The first of the variables that is set and not empty, with its name.
std::optional<std::pair<std::string, std::string>> FirstSet(const EnvironmentLookup& env,
                                                            std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (std::optional<std::string> value = NonEmpty(env, name)) return std::make_pair(std::string(name), *value);
  return std::nullopt;
}

// A dotted IPv4 address as a number; nothing for anything else.
std::optional<std::uint32_t> Ipv4(const std::string& s) {
  std::uint32_t value = 0;
  int parts = 0;
  std::size_t i = 0;
  while (parts < 4) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
    unsigned part = 0;
    std::size_t digits = 0;
    // Reading at most four digits keeps part at 9999 or less, so it cannot overflow; a fifth digit
    // fails the check for the dot or for the end of the string.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 4) {
      part = part * 10 + static_cast<unsigned>(s[i] - '0');
      ++i;
      ++digits;
    }
    if (part > 255) return std::nullopt;
    value = (value << 8) | part;
    ++parts;
    if (parts < 4) {
      if (i >= s.size() || s[i] != '.') return std::nullopt;
      ++i;
    }
  }
  if (i != s.size()) return std::nullopt;
  return value;
}

// Expects both sides in lower case and the host without brackets or trailing dots, as
// NoProxyMatches prepares them.
bool EntryMatches(std::string entry, const std::string& host) {
  if (entry.empty()) return false;
  if (entry.front() == '[' && entry.back() == ']') entry = entry.substr(1, entry.size() - 2);
  const std::size_t slash = entry.find('/');
  if (slash != std::string::npos) {
    // A network: only IPv4 is compared by its bits; an IPv6 network matches nothing.
    const std::optional<std::uint32_t> net = Ipv4(entry.substr(0, slash));
    const std::optional<std::uint32_t> addr = Ipv4(host);
    const std::string bitsText = entry.substr(slash + 1);
    char* end = nullptr;
    const long bits = std::strtol(bitsText.c_str(), &end, 10);
    if (!net || !addr || bitsText.empty() || *end != '\0' || bits < 0 || bits > 32) return false;
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (*net & mask) == (*addr & mask);
  }
  // An address matches only as a whole and as text; the domain rule below would let "0.0.1" match
  // 10.0.0.1.
  if (Ipv4(host) || host.find(':') != std::string::npos) return entry == host;
  if (entry.front() == '.') entry.erase(0, 1);
  if (entry.empty()) return false;
  if (host == entry) return true;
  return host.size() > entry.size() && host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
         host[host.size() - entry.size() - 1] == '.';
}

}  // namespace

bool NoProxyMatches(const std::string& noProxy, const std::string& hostIn) {
  std::string host = LowerCopy(hostIn);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  while (!host.empty() && host.back() == '.') host.pop_back();
  std::string list = LowerCopy(noProxy);
  std::size_t i = 0;
  bool any = false;
  while (i < list.size()) {
    while (i < list.size() && (list[i] == ',' || list[i] == ' ' || list[i] == '\t')) ++i;
    std::size_t end = i;
    while (end < list.size() && list[end] != ',' && list[end] != ' ' && list[end] != '\t') ++end;
    if (end > i) {
      std::string entry = list.substr(i, end - i);
      while (entry.size() > 1 && entry.back() == '.') entry.pop_back();
      // "*" means every host only when it is the whole list.
      if (entry == "*") {
        // Here any tells whether an entry came before, and the search looks for one after. In
        // "*,example.com" the star is therefore skipped and only example.com counts.
        if (!any && list.find_first_not_of(" \t,", end) == std::string::npos) return true;
      } else if (EntryMatches(entry, host)) {
        return true;
      }
      any = true;
    }
    i = end;
  }
  return false;
}

std::string ProxyName(const std::string& address) {
  const ProxyAddress a = Split(address);
  std::string port = a.port;
  // Without a port the name gets 443 for https and 1080 for every other scheme, http included.
  if (port.empty()) port = a.scheme == "https" ? "443" : "1080";
  return a.host + ":" + port;
}

ProxyRoute CheckedProxy(const std::string& address, const std::string& setting) {
  ProxyRoute route;
  if (address.empty()) return route;
  const ProxyAddress a = Split(address);
  if (!Usable(a.scheme) || a.host.empty()) {
    route.kind = ProxyErrorKind::Unsupported;
    route.reason = UnsupportedProxyMessage(setting, Shown(a));
    return route;
  }
  route.url = address.find("://") == std::string::npos ? "http://" + address : address;
  route.name = ProxyName(address);
  route.credentials = !a.userinfo.empty();
  return route;
}

std::optional<ProxyRoute> EnvironmentProxy(const std::string& url, const EnvironmentLookup& env) {
  const std::optional<WebUrl> parsed = ParseWebUrl(url);
  if (!parsed) return std::nullopt;
  // For http only the lower-case name is read, because a web server can fill HTTP_PROXY from a
  // request header. The all_proxy pair is the fallback for both schemes.
  std::optional<std::pair<std::string, std::string>> setting =
      parsed->scheme == "https" ? FirstSet(env, {"https_proxy", "HTTPS_PROXY"}) : FirstSet(env, {"http_proxy"});
  if (!setting) setting = FirstSet(env, {"all_proxy", "ALL_PROXY"});
  if (!setting) return std::nullopt;
  ProxyRoute route = CheckedProxy(setting->second, setting->first);
  if (!route) return route;
  // An empty route is not the same as nullopt: it says the environment has decided on no proxy, so
  // SystemProxyFor does not go on to ask the desktop.
  if (const auto noProxy = FirstSet(env, {"no_proxy", "NO_PROXY"}); noProxy && NoProxyMatches(noProxy->second, parsed->host))
    return ProxyRoute{};
  return route;
}

ProxyRoute FirstUsableProxy(const std::vector<std::string>& list, const std::string& source) {
  for (const std::string& entry : list) {
    if (LowerCopy(entry).rfind("direct://", 0) == 0) return ProxyRoute{};
    if (Usable(Split(entry).scheme) && !Split(entry).host.empty()) return CheckedProxy(entry, source);
  }
  if (list.empty()) return ProxyRoute{};
  return CheckedProxy(list.front(), source);  // refused, with the first one named
}

}  // namespace vel
