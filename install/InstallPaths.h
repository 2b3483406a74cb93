#pragma once
// Path rules of the installation run: which targets it accepts, and the directory
// levels it creates (and may remove again) for a target.

#include <string>
#include <vector>

#include "engine/UpdateInformation.h"
#include "engine/UpdateTypes.h"

namespace vel {

struct CheckedTargets {
  std::vector<std::string> paths;     // per record: its target with "..", "." and links resolved
  std::vector<std::string> refusals;  // log lines; the update must not run unless empty
};

// Every target must be an absolute file path inside programDir (at any depth, after
// resolving), outside the journal's folder, without a line break, and be named once. Entries are numbered from 1 in the refusals.
CheckedTargets CheckTargets(const TUpdateFiles& files, const std::string& programDir);

// The levels of dir that do not exist yet, deepest first.
std::vector<std::string> MissingDirectories(const std::string& dir);

}  // namespace vel
