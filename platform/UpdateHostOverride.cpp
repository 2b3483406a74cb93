/*
 * Reads the override from the environment only where VEL_HONOUR_UPDATE_HOST_OVERRIDE is defined;
 * elsewhere the answer is fixed at nothing.
 */
#include "platform/UpdateHostOverride.h"

#include <cstdlib>

namespace vel {

std::optional<std::string> UpdateHostOverride() {
#ifdef VEL_HONOUR_UPDATE_HOST_OVERRIDE
  const char* value = std::getenv("VELLUMARK_UPDATE_HOST");
  if (!value || !*value) return std::nullopt;
  return std::string(value);
#else
  return std::nullopt;
#endif
}

}  // namespace vel
