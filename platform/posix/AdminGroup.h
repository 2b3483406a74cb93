#pragma once
// Whether the process counts as a local administrator on a Linux system: root, or a
// member of the group that grants administration ("sudo", "wheel" or "admin").

#include <sys/types.h>

#include <vector>

namespace vel {

// The decision itself, on given credentials; adminGroups are the ids of those of the
// administrators' groups that exist.
bool IsAdministrator(uid_t effectiveUid, gid_t effectiveGid, const std::vector<gid_t>& groups,
                     const std::vector<gid_t>& adminGroups);

// The decision for this process. Every failure gives false.
bool ProcessIsAdministrator();

}  // namespace vel
