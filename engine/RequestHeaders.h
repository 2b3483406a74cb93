#pragma once
// The request headers every HTTP request of the program carries, exactly these and in
// this order: Host, Accept, Accept-Encoding, User-Agent.

#include <string>
#include <vector>

namespace vel {

// The Host header's value: the host, and ":port" only when the port is not 80.
std::string HostHeaderValue(const std::string& host, int port);

// The four header lines ("Name: value") for a request to url. Without a readable
// host in url the Host line is missing; such a request fails before it is sent.
std::vector<std::string> RequestHeaders(const std::string& url);

}  // namespace vel
