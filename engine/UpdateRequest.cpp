#include "engine/UpdateRequest.h"

#include <cctype>

namespace vel {

bool IsUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

std::string PercentEncode(std::string_view bytes, std::string_view keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(ch) || keep.find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string QueryValue(std::string_view raw) {
  // Servers already in use received the values unescaped through a client that sent
  // "\" as "/" and cut the address at "#". Encoding now protects the request, and
  // these two rules keep the decoded values those servers see the same as before.
  std::string value(raw.substr(0, raw.find('#')));
  for (char& c : value)
    if (c == '\\') c = '/';
  return value;
}

std::string ServerBaseUrl(const std::string& host) {
  auto named = [&](std::string_view scheme) {
    if (host.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(host[i])) != scheme[i]) return false;
    return true;
  };
  if (!named("http://") && !named("https://")) return "http://" + host;
  std::string base = host;
  if (base.back() == '/') base.pop_back();
  return base;
}

std::string UpdateRequestUrl(const std::string& host, const std::string& localVersion,
                             const std::string& branding) {
  return ServerBaseUrl(host) + "/update/update.php?fnc=getUpdateInformation&localVersion=" +
         PercentEncode(QueryValue(localVersion)) + "&branding=" + PercentEncode(QueryValue(branding));
}

}  // namespace vel
