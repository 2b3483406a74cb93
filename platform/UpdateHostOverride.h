#pragma once
// A stand-in update server for tests and demos that cannot use the built-in host's
// port: the environment variable VELLUMARK_UPDATE_HOST ("host" or "host:port").
// It gives the process no more than its caller already has, who could start any
// program with that environment.

#include <optional>
#include <string>

namespace vel {

// The host named by VELLUMARK_UPDATE_HOST, or nothing when it is unset or empty.
std::optional<std::string> UpdateHostOverride();

}  // namespace vel
