/*
 * Looks for a PE version first and turns to the ELF note only when there is none; an unreadable
 * file gives nothing.
 */
#include "platform/posix/VersionResource.h"

#include "platform/formats/BinaryReader.h"
#include "platform/formats/ElfVersion.h"
#include "platform/formats/PeVersion.h"

namespace vel {

std::optional<FileVersion> ReadFileVersionInfo(const std::string& path) {
  BinaryReader file(path);
  if (!file.ok()) return std::nullopt;
  if (auto v = ReadPeFileVersion(file)) return v;
  return ReadElfFileVersion(file);
}

}  // namespace vel
