/*
 * Turns listen addresses into host and port and back. Brackets exist only in the text form:
 * parsing strips them, and formatting puts them back when the host contains a colon.
 */
#include "tools/server/ListenAddress.h"

#include <stdexcept>

namespace vel::serve {

ListenAddress ParseListenAddress(const std::string& text) {
  // Made up front so that every malformed form throws the same message.
  const std::runtime_error bad("listen address '" + text + "' is not host[:port]");
  ListenAddress address;
  std::string portText;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos) throw bad;
    // "[::1]:8080" gives the host "::1" and the port text "8080".
    address.host = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') throw bad;
      portText = text.substr(close + 2);
      if (portText.empty()) throw bad;
    }
  } else {
    const std::size_t colon = text.rfind(':');
    // With several colons and no brackets it is unclear where the host ends.
    if (colon != std::string::npos && text.find(':') != colon) throw bad;  // bare IPv6
    address.host = text.substr(0, colon);
    if (colon != std::string::npos) {
      portText = text.substr(colon + 1);
      if (portText.empty()) throw bad;
    }
  }
  if (address.host.empty()) throw bad;
  if (!portText.empty()) {
    // At most five digits keep stoi in range; 99999 still converts and is refused by the next
    // check.
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
      throw bad;
    address.port = std::stoi(portText);
    if (address.port > 65535) throw bad;
  }
  return address;
}

ListenAddress DefaultListenAddress() {
  ListenAddress built = ParseListenAddress(VELLUMARK_UPDATE_HOST);
  const bool loopback = built.host == "localhost" || built.host == "::1" ||
                        built.host.rfind("127.", 0) == 0;
  // Only the host is replaced; the port stays.
  if (!loopback) built.host = "127.0.0.1";
  return built;
}

std::string FormatListenAddress(const ListenAddress& address) {
  const bool v6 = address.host.find(':') != std::string::npos;
  return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

}  // namespace vel::serve
