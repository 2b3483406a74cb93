#include <stdexcept>

#include "platform/Platform.h"

namespace vel {

// Placeholder until the Linux platform lands.
Platform& DefaultPlatform() { throw std::runtime_error("no platform"); }

}  // namespace vel
