#pragma once
// One file of an update, and the list of them that the engine owns and shares.

#include <string>
#include <vector>

namespace vel {

struct rUpdateFiles {
  std::string FileName;    // target path, absolute once the placeholder is expanded
  std::string URL;         // where the new content is downloaded from
  std::string TempFile;    // downloaded content; empty until downloaded
  std::string BackupFile;  // old content; empty when there is none
};

using TUpdateFiles = std::vector<rUpdateFiles>;

}  // namespace vel
