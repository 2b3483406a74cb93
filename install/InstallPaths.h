#pragma once
// Path rules of the installation run: which targets it accepts, where each is staged,
// and the directory levels it creates (and may remove again) for a target.

#include <string>
#include <vector>

#include "engine/UpdateInformation.h"
#include "engine/UpdateTypes.h"
#include "platform/Outcome.h"

namespace vel {

// The program folder's resolved path with exactly one trailing '/', or "" when dir
// cannot hold targets.
std::string ProgramPrefix(const std::string& programDir);

// Whether path, taken as written (nothing resolved), names an entry below prefix (from
// ProgramPrefix): absolute, with no empty, "." or ".." name, outside the journal's
// folder, without a line break. Where names ignore case, so does the comparison.
bool InsideProgram(const std::string& path, const std::string& prefix);

// Why a record's target refuses the update.
enum class TargetFault {
  None,
  Invalid,  // not a file path inside the program folder
  Repeated  // the same file as an earlier record's
};

// One record's target as checked; the reason is the log line that refuses the update,
// naming the entry (numbered from 1).
struct CheckedTarget : Outcome<TargetFault> {
  std::string path;     // "..", "." and links of its folders resolved, its own name
                        // never followed; "" when Invalid
  std::string staging;  // StagingFolderFor(path); "" for the journal's folder
};

// The folder, ending in '/', where the run stages target (resolved, inside the program
// folder programDir) and keeps its old file, so that moving either is one rename on one
// file system: "" for the journal's folder, when the target's folder (or the deepest of
// its folders that exists) lies on the journal folder's file system. Otherwise a folder
// of the journal folder's name in the highest folder on the way to the target that lies
// on the target's file system: the top of that file system inside the program folder.
std::string StagingFolderFor(const std::string& target, const std::string& programDir);

// Whether staging (ending in '/') has the shape StagingFolderFor gives target: a folder
// of the journal folder's name directly in a folder below prefix (ProgramPrefix) on the
// way to target, with target not inside it. Nothing on disk is looked at.
bool StagingFolderFits(const std::string& staging, const std::string& target,
                       const std::string& prefix);

// Per record, in order. Every target must be an absolute file path inside programDir
// (at any depth, after resolving), outside the journal's folder and its own staging
// folder, without a line break, and be named once; the update must not run unless every
// one passed.
std::vector<CheckedTarget> CheckTargets(const TUpdateFiles& files, const std::string& programDir);

// The levels of dir that do not exist yet, deepest first (entries examined, not followed).
std::vector<std::string> MissingDirectories(const std::string& dir);

}  // namespace vel
