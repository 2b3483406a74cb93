/*
 * Decides on administrator rights by comparing the process's effective ids and supplementary
 * groups with the administration groups in the group database.
 */
#include "platform/posix/AdminGroup.h"

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace vel {

namespace {

std::vector<gid_t> ExistingAdminGroups() {
  std::vector<gid_t> ids;
  for (const char* name : {"sudo", "wheel", "admin"}) {
    std::vector<char> buffer(16 * 1024);
    group entry{};
    group* found = nullptr;
    int err;
    // ERANGE means the entry did not fit, so the buffer doubles from 16 KiB up to 16 MiB before
    // the group is given up.
    while ((err = getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 24))
      buffer.resize(buffer.size() * 2);
    // A group that does not exist gives err 0 with found null.
    if (err == 0 && found) ids.push_back(found->gr_gid);
  }
  return ids;
}

}  // namespace

bool IsAdministrator(uid_t effectiveUid, gid_t effectiveGid, const std::vector<gid_t>& groups,
                     const std::vector<gid_t>& adminGroups) {
  if (effectiveUid == 0) return true;
  auto isAdminGroup = [&](gid_t g) {
    return std::find(adminGroups.begin(), adminGroups.end(), g) != adminGroups.end();
  };
  // The effective group is tested separately because getgroups need not include it.
  return isAdminGroup(effectiveGid) || std::any_of(groups.begin(), groups.end(), isAdminGroup);
}

bool ProcessIsAdministrator() {
  int count = getgroups(0, nullptr);
  if (count < 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (count > 0) {
    count = getgroups(count, groups.data());
    if (count < 0) return false;
    // The second call may return fewer groups than the first announced; the unused zeros would
    // otherwise count as group 0.
    groups.resize(static_cast<std::size_t>(count));
  }
  return IsAdministrator(geteuid(), getegid(), groups, ExistingAdminGroups());
}

}  // namespace vel
