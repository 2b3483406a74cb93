#pragma once
// Asking the person at the terminal for a secret (a key's password) without showing it.

#include <optional>
#include <string>

namespace vel {

// Writes prompt to the terminal and reads one line with echo off. Nothing when the
// process has no terminal.
std::optional<std::string> ReadSecretFromTerminal(const std::string& prompt);

}  // namespace vel
