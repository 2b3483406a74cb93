#pragma once
// The file version an ELF program carries as note "Vellumark", type 1, whose 8 bytes of
// description are four little-endian 16-bit numbers; looked for in every SHT_NOTE section
// and PT_NOTE segment. Nothing for anything else.

#include <optional>

#include "platform/formats/BinaryReader.h"
#include "platform/Platform.h"

namespace vel {

std::optional<FileVersion> ReadElfFileVersion(BinaryReader& file);

}  // namespace vel
