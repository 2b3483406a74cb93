#pragma once
// Copying one file's content with the kernel's help (no user-space byte loop where the
// kernel can do it), with the create/overwrite rules of Platform::CopyFile.

#include <string>

namespace vel {

// failIfExists: the target is created exclusively; an existing one is never opened.
// Otherwise an existing target is truncated and rewritten in place, keeping its mode.
// A target this call created gets the source's permission bits and is removed again
// when the copy fails. False on any failure.
bool CopyFileContents(const std::string& source, const std::string& target, bool failIfExists);

}  // namespace vel
