#pragma once
// A request head as a server saw it through a proxy, with the lines a client adds for
// the proxy and a proxy adds on its way removed: what is left must be the client's own
// head, byte for byte. Both builds' proxy tests compare with it.

#include <string>

namespace vel::test {

inline std::string WithoutProxyLines(const std::string& raw) {
  std::string out;
  std::size_t pos = 0;
  while (pos < raw.size()) {
    std::size_t end = raw.find("\r\n", pos);
    end = end == std::string::npos ? raw.size() : end + 2;
    const std::string line = raw.substr(pos, end - pos);
    if (line.rfind("Via:", 0) != 0 && line.rfind("Connection:", 0) != 0) out += line;
    pos = end;
  }
  return out;
}

}  // namespace vel::test
