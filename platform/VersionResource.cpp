#include "platform/VersionResource.h"

namespace vel {

std::optional<FileVersion> ReadFileVersionInfo(const std::string&) { return std::nullopt; }

}  // namespace vel
