#pragma once
// Whether the wizard runs with the rights that replacing program files usually needs.

namespace vel {

// True when the caller counts as a member of the local administrators; false on any
// failure to find out.
bool IsAdmin();

}  // namespace vel
