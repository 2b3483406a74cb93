#pragma once
// An older release to make patches from (update-publish --patch-from): a folder holding
// that release's files as they lie in an installed program folder.

#include <filesystem>
#include <string>
#include <vector>

namespace vel::publish {

// Every file below folder as a '/'-separated relative path, sorted byte-wise. Unlike a
// release folder, a base folder may hold nothing but folders and regular files: a patch
// names the exact bytes it applies to, so nothing is read through a link. Throws
// std::runtime_error naming every problem: a missing folder, one that is no folder, a
// published folder (holding update/update.php) instead of a release folder, a link or a
// special file.
std::vector<std::string> ListPatchBaseFiles(const std::filesystem::path& folder);

}  // namespace vel::publish
