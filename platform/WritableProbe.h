#pragma once
// The probe behind NativePlatform::ProbeWritable, shared by every system: a file of a
// name nobody else uses is created in the folder, renamed and removed, each step through
// the installation's own operations, so a folder counts as writable exactly when a run
// could change names in it.

#include <string>

#include "platform/NativePlatform.h"

namespace vel {

// The probe on os's own operations (never those of a class derived from it, so a test
// double's faults and counts stay the installation's). The reason is "Keine Berechtigung"
// for EACCES and EPERM, the system's German text otherwise.
FileResult ProbeFolderWritable(NativePlatform& os, const std::string& dir);

// The German text the probe gives for a system error number.
std::string WriteRefusalText(NativePlatform& os, int error);

}  // namespace vel
