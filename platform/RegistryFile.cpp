/*
 * Takes the registry file's path from the environment or a fixed default; both string lookups
 * ignore their arguments and report no value.
 */
#include "platform/RegistryFile.h"

#include <cstdlib>

namespace vel {

std::string RegistryFilePath() {
  const char* env = std::getenv("VELLUMARK_REGISTRY");
  // A variable set to empty text counts as unset.
  return env && *env ? env : "/etc/vellumark/registry.reg";
}

std::optional<std::string> FindRegistryString(const std::string&, const std::string&,
                                              const std::string&) {
  return std::nullopt;
}

std::optional<std::string> ReadRegistryFileString(const std::string&, const std::string&,
                                                  const std::string&) {
  return std::nullopt;
}

}  // namespace vel
