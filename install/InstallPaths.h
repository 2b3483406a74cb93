#pragma once
// Path rules of the installation run: which targets it accepts, and the directory
// levels it creates (and may remove again) for a target.

#include <string>
#include <vector>

#include "engine/UpdateInformation.h"
#include "engine/UpdateTypes.h"

namespace vel {

// The program folder's resolved path with exactly one trailing '/', or "" when dir
// cannot hold targets.
std::string ProgramPrefix(const std::string& programDir);

// Whether path, taken as written (nothing resolved), names an entry below prefix (from
// ProgramPrefix): absolute, with no empty, "." or ".." name, outside the journal's
// folder, without a line break. Where names ignore case, so does the comparison.
bool InsideProgram(const std::string& path, const std::string& prefix);

struct CheckedTargets {
  std::vector<std::string> paths;     // per record: its target with "..", "." and links resolved
  std::vector<std::string> refusals;  // log lines; the update must not run unless empty
};

// Every target must be an absolute file path inside programDir (at any depth, after
// resolving), outside the journal's folder, without a line break, and be named once. Entries are numbered from 1 in the refusals.
CheckedTargets CheckTargets(const TUpdateFiles& files, const std::string& programDir);

// The levels of dir that do not exist yet, deepest first (entries examined, not followed).
std::vector<std::string> MissingDirectories(const std::string& dir);

}  // namespace vel
