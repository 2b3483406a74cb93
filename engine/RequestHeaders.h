#pragma once
// The request headers every HTTP request of the program carries, exactly these and in
// this order: Host, Accept, Accept-Encoding, User-Agent.

#include <string>
#include <vector>

namespace vel {

// The Host header's value: the host, and ":port" only when the port is not the
// scheme's own (80 for http, 443 for https).
std::string HostHeaderValue(const std::string& host, int port, int defaultPort = 80);

// The four header lines ("Name: value") for a request to url. Without a readable
// host in url the Host line is missing; such a request fails before it is sent.
std::vector<std::string> RequestHeaders(const std::string& url);

}  // namespace vel
