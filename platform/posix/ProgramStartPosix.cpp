/*
 * Start-up hooks that need no work here: no command line, two empty calls.
 */
#include "platform/ProgramStart.h"

namespace vel {

std::optional<std::string> NativeCommandLine() { return std::nullopt; }

void AttachParentConsole() {}

void LoadLibrariesFromSystemFolderOnly() {}

}  // namespace vel
