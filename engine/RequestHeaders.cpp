/*
 * Builds the header lines for a URL in a fixed order, deriving the Host value from the parsed
 * address.
 */
#include "engine/RequestHeaders.h"

#include "engine/WebUrl.h"

namespace vel {

std::string HostHeaderValue(const std::string& host, int port, int defaultPort) {
  std::string value = host;
  // Brackets keep an IPv6 address's own colons apart from the port: "::1" with port 8080 gives
  // "[::1]:8080".
  if (value.find(':') != std::string::npos && value.front() != '[') value = "[" + value + "]";
  if (port != defaultPort) value += ":" + std::to_string(port);
  return value;
}

std::vector<std::string> RequestHeaders(const std::string& url) {
  std::vector<std::string> headers;
  if (const std::optional<WebUrl> parsed = ParseWebUrl(url))
    headers.push_back("Host: " + HostHeaderValue(parsed->host, parsed->port, parsed->DefaultPort()));
  headers.push_back("Accept: text/html, */*");
  headers.push_back("Accept-Encoding: identity");
  headers.push_back("User-Agent: Mozilla/3.0 (compatible; Indy Library)");
  return headers;
}

}  // namespace vel
