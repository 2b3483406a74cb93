#pragma once
// The file version in a PE file's version resource (RT_VERSION, first name, first
// language): dwFileVersionMS/LS of its VS_FIXEDFILEINFO. Nothing for anything else.

#include <optional>

#include "platform/formats/BinaryReader.h"
#include "platform/Platform.h"

namespace vel {

std::optional<FileVersion> ReadPeFileVersion(const BinaryReader& file);

}  // namespace vel
