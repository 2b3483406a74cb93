#include "engine/RequestHeaders.h"

#include <curl/curl.h>

#include <memory>

namespace vel {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct PartDeleter {
  void operator()(char* p) const { curl_free(p); }
};

std::string Part(CURLU* url, CURLUPart what, unsigned flags) {
  char* raw = nullptr;
  if (curl_url_get(url, what, &raw, flags) != CURLUE_OK || !raw) return {};
  std::unique_ptr<char, PartDeleter> owned(raw);
  return raw;
}

}  // namespace

std::string HostHeaderValue(const std::string& host, int port, int defaultPort) {
  std::string value = host;
  if (value.find(':') != std::string::npos && value.front() != '[') value = "[" + value + "]";
  if (port != defaultPort) value += ":" + std::to_string(port);
  return value;
}

std::vector<std::string> RequestHeaders(const std::string& url) {
  std::vector<std::string> headers;
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (parsed && curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME) == CURLUE_OK) {
    std::string host = Part(parsed.get(), CURLUPART_HOST, 0);
    std::string port = Part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    const int defaultPort = Part(parsed.get(), CURLUPART_SCHEME, 0) == "https" ? 443 : 80;
    if (!host.empty() && !port.empty())
      headers.push_back("Host: " + HostHeaderValue(host, std::stoi(port), defaultPort));
  }
  headers.push_back("Accept: text/html, */*");
  headers.push_back("Accept-Encoding: identity");
  headers.push_back("User-Agent: Mozilla/3.0 (compatible; Indy Library)");
  return headers;
}

}  // namespace vel
