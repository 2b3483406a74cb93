#pragma once
// The files and symbolic links that make up a release folder.

#include <filesystem>
#include <string>
#include <vector>

namespace vel::publish {

// A symbolic link of the release, published as a link: the wizard makes it as it is.
struct ReleaseLink {
  std::string path;     // '/'-separated, relative to the release folder
  std::string content;  // what the link holds, relative to its own folder
};

struct ReleaseContent {
  std::vector<std::string> files;  // '/'-separated relative paths, sorted byte-wise
  std::vector<ReleaseLink> links;  // sorted by path
};

// Every file below folder as a '/'-separated relative path, sorted byte-wise, so the
// entries are numbered the same way on every run, and every symbolic link to a file as
// a link. A link must hold a relative path that, taken name by name from its own
// folder, never leaves the release folder, and lead to a file inside it (through other
// links of the release, too); on Windows links are refused, since the wizard makes
// none there. Throws std::runtime_error naming every problem: a missing or empty
// folder, a name the update information cannot carry (see FileEntry.h), a link to a
// folder, a broken, absolute or escaping link, or a special file.
ReleaseContent ListRelease(const std::filesystem::path& folder);

}  // namespace vel::publish
