#pragma once
// The address update-server listens on: "host:port", "[v6]:port" or "host" (port 80).

#include <string>

namespace vel::serve {

struct ListenAddress {
  std::string host;  // without brackets
  int port = 80;     // 0: any free port
};

// Throws std::runtime_error for an empty host or a port outside 0..65535.
ListenAddress ParseListenAddress(const std::string& text);

// The built-in update host's port on 127.0.0.1, or the host itself when it already
// names a loopback address: the server never listens beyond this machine unless told.
ListenAddress DefaultListenAddress();

// "host:port" for messages and URLs ("[v6]:port" for IPv6).
std::string FormatListenAddress(const ListenAddress& address);

}  // namespace vel::serve
