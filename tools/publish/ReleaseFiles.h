#pragma once
// The files that make up a release folder.

#include <filesystem>
#include <string>
#include <vector>

namespace vel::publish {

// Every file below folder as a '/'-separated relative path, sorted byte-wise, so the
// entries are numbered the same way on every run. Symbolic links to files count as
// their target's content. Throws std::runtime_error naming every problem: a missing
// or empty folder, a name the update information cannot carry (see FileEntry.h), a
// link to a folder, a broken link or a special file.
std::vector<std::string> ListReleaseFiles(const std::filesystem::path& folder);

}  // namespace vel::publish
