#pragma once
// A stand-in update server for tests and demos that cannot use the built-in host's
// port: the environment variable VELLUMARK_UPDATE_HOST ("host" or "host:port").
//
// Only a program built for testing (CMake option VELLUMARK_TEST_HOOKS) reads it; the
// program that ships asks its built-in host whatever the environment says, so nothing
// that can set a user's environment (a login script, a shortcut, another program that
// starts the wizard) can send the update to a server of its choosing. This source is
// built twice, as vel_host_override_honoured and vel_host_override_ignored; a program
// links exactly one of them.

#include <optional>
#include <string>

namespace vel {

// The host named by VELLUMARK_UPDATE_HOST, or nothing when it is unset or empty; always
// nothing in a program built without the test hook.
std::optional<std::string> UpdateHostOverride();

}  // namespace vel
