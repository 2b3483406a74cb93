#pragma once
// Whether the wizard runs with the rights an update needs: the administrator check that
// decides on the warning before the search, the check that this process can change the
// folders a run writes to, and the box that says why it cannot and offers to start the
// wizard again with administrator rights.

#include <functional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace vel {

// True when the caller counts as a member of the local administrators; false on any
// failure to find out. On Linux this is membership of an administrators' group, which
// grants no write right by itself: it only decides on the warning box, and
// CheckWriteAccess decides whether a run can start.
bool IsAdmin();

// A folder this process cannot change: kind and reason are the system's (see
// Platform::ProbeWritable); folder is the one that refused.
struct FolderAccess : FileResult {
  std::string folder;
};

// The folders a run into programDir changes: programDir, then for each target the
// nearest folder on its way that exists (the folder itself, or where the run would
// create it), each once, in order. Targets are resolved paths inside programDir.
std::vector<std::string> RunFolders(const std::string& programDir,
                                    const std::vector<std::string>& targets);

// The first of folders this process cannot change (create, rename and remove a file
// in); success when it can change every one.
FolderAccess CheckWriteAccess(const std::vector<std::string>& folders);

// The user is told which folder cannot be changed and the system's reason. Where the
// system can ask for administrator rights, the box offers to start the wizard again
// with them and the same arguments (args numbered from 1): on Yes, beforeRestart lets
// go of what the new wizard needs (this installation's lock) and the restart is asked
// for; a restart that fails is reported. Elsewhere the box says whom to ask. True when
// the wizard was started again; either way nothing was changed and the caller ends.
bool ReportUnwritable(const FolderAccess& refused, const std::vector<std::string>& args,
                      const std::function<void()>& beforeRestart);

}  // namespace vel
