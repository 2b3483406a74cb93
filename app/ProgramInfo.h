#pragma once
// `update --help` and `update --version`: text on standard output, no window, exit 0.
// Recognised only as the whole first argument, so the two modes of the command line
// keep every other argument list for themselves.

#include <string>

#include "app/CommandLine.h"

namespace vel {

enum class InfoRequest { None, Help, Version };

InfoRequest SelectsInfo(const CommandLine& commandLine);

// The usage, naming the update server the wizard asks by the address its request
// starts with (the host as given when it names its scheme, else "http://" + host).
std::string UsageText(const std::string& updateServerHost);
std::string VersionText();

}  // namespace vel
