#pragma once
// The fixed file version carried by a program file: the VS_FIXEDFILEINFO of a PE
// file's version resource, or the "Vellumark" note (type 1) of an ELF file.
// Reads only the structures it needs; malformed or truncated input gives nothing.

#include <optional>
#include <string>

#include "platform/Platform.h"

namespace vel {

std::optional<FileVersion> ReadFileVersionInfo(const std::string& path);

}  // namespace vel
