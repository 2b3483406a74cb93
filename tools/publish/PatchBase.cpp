/*
 * Lists the regular files of an older release folder, which patches can then be made against. The
 * folder itself is vetted first and then walked once, collecting unusable entries so that a single
 * exception can name them together. A read failure takes precedence over those collected problems.
 */
#include "tools/publish/PatchBase.h"

#include <algorithm>
#include <stdexcept>

#include "tools/publish/Publisher.h"

namespace fs = std::filesystem;

namespace vel::publish {

std::vector<std::string> ListPatchBaseFiles(const fs::path& folder) {
  const std::string named = "--patch-from folder '" + folder.string() + "'";
  std::error_code ec;
  // The status is taken without following links, otherwise a link to a folder would pass as the
  // folder itself. A missing path yields a "not found" status, which the next line turns into its
  // own message.
  const fs::file_status top = fs::symlink_status(folder, ec);
  if (!fs::exists(top)) throw std::runtime_error(named + " does not exist");
  if (fs::is_symlink(top)) throw std::runtime_error(named + " is a symbolic link; give the folder itself");
  if (!fs::is_directory(top)) throw std::runtime_error(named + " is not a folder");
  if (fs::exists(fs::symlink_status(folder / kUpdateInformationPath, ec)))
    throw std::runtime_error(named + " is a published folder (it holds " + std::string(kUpdateInformationPath) +
                             "); give the release folder that was published, with its files as installed");

  std::vector<std::string> files;
  std::vector<std::string> problems;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(folder).generic_string();
    const fs::file_status status = it->symlink_status(ec);
    if (fs::is_symlink(status)) {
      // Links travel as links ([UpdateLinks]) and are installed as links, so an
      // installation never holds their bytes under that name: nothing to patch from.
      continue;
    } else if (fs::is_regular_file(status)) {
      files.push_back(rel);
    } else if (!fs::is_directory(status)) {
      problems.push_back(rel + ": is not a regular file");
    }
  }
  // A read error ends the loop early, so the list gathered so far may be incomplete and must not
  // be returned.
  if (ec) throw std::runtime_error("cannot read " + named + ": " + ec.message());
  if (!problems.empty()) {
    std::sort(problems.begin(), problems.end());
    std::string message = named + " cannot be used:";
    for (const std::string& p : problems) message += "\n  " + p;
    throw std::runtime_error(message);
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace vel::publish
