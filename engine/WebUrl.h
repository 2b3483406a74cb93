#pragma once
// The parts of an http:// or https:// address that a request needs, taken apart
// without any library, so that every HTTP backend reads an address the same way.

#include <optional>
#include <string>

namespace vel {

struct WebUrl {
  std::string scheme;  // "http" or "https", lower case
  std::string host;    // as written; an IPv6 address keeps its brackets
  int port = 0;        // the explicit port, else the scheme's own
  std::string target;  // path and query as written, "/" when empty; never the fragment

  int DefaultPort() const { return scheme == "https" ? 443 : 80; }
  // scheme://host[:port], the port only when it is not the scheme's own.
  std::string Origin() const;
};

// Nothing for an address that is not http(s) or has no host or a bad port. An address
// without "scheme://" is taken as http.
std::optional<WebUrl> ParseWebUrl(const std::string& url);

// Where a Location header's value leads from base: an absolute address as it is, a
// scheme-relative one with base's scheme, an absolute path on base's origin, a relative
// path beside base's last "/". Nothing when the value is empty.
std::optional<std::string> ResolveLocation(const WebUrl& base, const std::string& location);

}  // namespace vel
