#include "platform/UpdateHostOverride.h"

#include <cstdlib>

namespace vel {

std::optional<std::string> UpdateHostOverride() {
  const char* value = std::getenv("VELLUMARK_UPDATE_HOST");
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace vel
