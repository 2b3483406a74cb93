#pragma once
// The fixed file version of a program file through the system's version API.

#include <optional>
#include <string>

#include "platform/Platform.h"

namespace vel {

// Nothing when the file is missing or carries no version resource. Throws
// std::runtime_error with a German text when the system's version.dll cannot be loaded.
std::optional<FileVersion> ReadWin32FileVersion(const std::string& path);

}  // namespace vel
