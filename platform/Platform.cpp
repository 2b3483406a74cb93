#include "platform/Platform.h"

namespace vel {
// Placeholder until the Linux platform lands.
}  // namespace vel
