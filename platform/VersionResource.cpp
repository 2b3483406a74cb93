/*
 * Opens a file once and tries it as PE, then as ELF when PE yields no version.
 */
#include "platform/VersionResource.h"

#include "platform/BinaryReader.h"
#include "platform/ElfVersion.h"
#include "platform/PeVersion.h"

namespace vel {

std::optional<FileVersion> ReadFileVersionInfo(const std::string& path) {
  BinaryReader file(path);
  if (!file.ok()) return std::nullopt;
  if (auto v = ReadPeFileVersion(file)) return v;
  return ReadElfFileVersion(file);
}

}  // namespace vel
