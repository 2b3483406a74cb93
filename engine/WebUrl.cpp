/*
 * Splits web addresses into scheme, host, port and request target, and turns a redirect's location
 * into an absolute address. ParseWebUrl accepts http and https and yields nothing for an address
 * it cannot read. ResolveLocation builds on the scheme, origin and target of an already parsed
 * base. It returns plain text without checking it, so the result has to go through ParseWebUrl
 * before its parts can be used.
 */
#include "engine/WebUrl.h"

#include <cctype>

namespace vel {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trimmed(const std::string& s) {
  const auto begin = s.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

}  // namespace

std::string WebUrl::Origin() const {
  std::string origin = scheme + "://" + host;
  if (port != DefaultPort()) origin += ":" + std::to_string(port);
  return origin;
}

std::optional<WebUrl> ParseWebUrl(const std::string& url) {
  WebUrl parsed;
  std::string rest = url.substr(0, url.find('#'));
  const auto schemeEnd = rest.find("://");
  const auto firstSpecial = rest.find_first_of("/?");
  if (schemeEnd != std::string::npos && (firstSpecial == std::string::npos || schemeEnd < firstSpecial)) {
    parsed.scheme = Lower(rest.substr(0, schemeEnd));
    rest.erase(0, schemeEnd + 3);
  } else {
    parsed.scheme = "http";
  }
  if (parsed.scheme != "http" && parsed.scheme != "https") return std::nullopt;

  const auto authorityEnd = rest.find_first_of("/?");
  std::string authority = rest.substr(0, authorityEnd);
  parsed.target = authorityEnd == std::string::npos ? "/" : rest.substr(authorityEnd);
  if (parsed.target.front() == '?') parsed.target.insert(0, "/");
  // The last "@" ends the user part, which is dropped.
  const auto at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);

  std::string portText;
  // A bracketed IPv6 address has colons of its own, so the port is looked for after "]":
  // "[::1]:8080" gives host "[::1]" and port 8080.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    parsed.host = authority.substr(0, close + 1);
    const std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      portText = after.substr(1);
    }
  } else {
    const auto colon = authority.find(':');
    parsed.host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  if (parsed.host.empty() || parsed.host == "[]") return std::nullopt;

  parsed.port = parsed.DefaultPort();
  if (!portText.empty()) {
    // Five digits at most keep the sum below within int; "h:" with no digits keeps the default
    // port.
    if (portText.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : portText) {
      if (c < '0' || c > '9') return std::nullopt;
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    parsed.port = port;
  }
  return parsed;
}

std::optional<std::string> ResolveLocation(const WebUrl& base, const std::string& location) {
  const std::string value = Trimmed(location);
  if (value.empty()) return std::nullopt;
  const auto schemeEnd = value.find("://");
  const auto firstSpecial = value.find_first_of("/?#");
  if (schemeEnd != std::string::npos && (firstSpecial == std::string::npos || schemeEnd < firstSpecial))
    return value;
  // Another scheme without "//" (mailto:, file:) is absolute too; it fails as unsupported.
  const auto colon = value.find(':');
  if (colon != std::string::npos && (firstSpecial == std::string::npos || colon < firstSpecial) &&
      std::isalpha(static_cast<unsigned char>(value.front())))
    return value;
  if (value.rfind("//", 0) == 0) return base.scheme + ":" + value;
  if (value.front() == '/') return base.Origin() + value;
  // The query goes first, so that a "/" inside it is not taken for a folder: "c" against
  // "/a/b?p=x/y" gives "/a/c".
  const std::string path = base.target.substr(0, base.target.find('?'));
  if (value.front() == '?') return base.Origin() + path + value;
  return base.Origin() + path.substr(0, path.rfind('/') + 1) + value;
}

}  // namespace vel
