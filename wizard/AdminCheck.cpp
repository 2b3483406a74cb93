#include "wizard/AdminCheck.h"

#include "platform/Platform.h"

namespace vel {

bool IsAdmin() {
  // Not knowing counts as "no": the wizard then warns, which is the safe side.
  try {
    return platform().IsAdmin();
  } catch (...) {
    return false;
  }
}

}  // namespace vel
