#pragma once
// Which proxy one request goes through, decided from the user's own settings: the rules
// that turn the environment's http_proxy/https_proxy/no_proxy, or the list a desktop's
// or the system's proxy setting gives for an address, into one proxy, and the proxy's
// name as the log and the boxes show it. Nothing here reads a setting: the backends
// read them (LibProxy.cpp, the WinHTTP backend) and ask these rules.
//
// Settings are input like any other: a proxy the program cannot speak to (a scheme
// other than http, https, socks5 and socks5h) is refused with a German reason, never
// passed over for a direct connection the user did not ask for.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Outcome.h"

namespace vel {

enum class ProxyErrorKind {
  None,
  Unsupported,  // a setting names a proxy of a kind the program cannot use
};

// The proxy of one request, or why there is none to use.
struct ProxyRoute : Outcome<ProxyErrorKind> {
  std::string url;   // "" for a direct connection; else "scheme://[user:pw@]host[:port]"
  std::string name;  // "host:port" of that proxy for messages, without credentials
  bool credentials = false;  // the address carries a user name (and password)
};

// Looks up one environment variable by its exact name; nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// What the environment says for a request to url, by libcurl's rules: https:// takes
// https_proxy or HTTPS_PROXY, http:// only the lower-case http_proxy (an upper-case
// HTTP_PROXY can be set by a web server's request, so libcurl never reads it), then
// all_proxy or ALL_PROXY; an empty value counts as unset; no_proxy (or NO_PROXY)
// sends matching hosts direct. Nothing when the environment names no proxy for url,
// so the system's setting decides.
std::optional<ProxyRoute> EnvironmentProxy(const std::string& url, const EnvironmentLookup& env);

// The first proxy of a list as libproxy gives it ("direct://", "http://host:port", ...)
// that the program can use; "direct://" is a direct connection, other kinds are passed
// over. An empty list is direct. A list with nothing usable is refused, naming the
// setting it came from ("des Systems" for the desktop's: "Die Proxy-Einstellung des Systems").
ProxyRoute FirstUsableProxy(const std::vector<std::string>& list, const std::string& source);

// One proxy address checked: "" is direct; "host:port" without a scheme is http, as
// libcurl takes it. setting names where it came from, for the reason.
ProxyRoute CheckedProxy(const std::string& address, const std::string& setting);

// Whether a no_proxy list (libcurl's syntax: names and addresses separated by commas
// or blanks, "*" alone for every host, ".example.com" and "example.com" both for the
// domain and its hosts, "10.0.0.0/8" for a network) sends host direct. host without
// brackets or port.
bool NoProxyMatches(const std::string& noProxy, const std::string& host);

// "host:port" of a proxy address: credentials dropped, the port libcurl would use when
// none is given (1080, 443 for https://).
std::string ProxyName(const std::string& address);

}  // namespace vel
