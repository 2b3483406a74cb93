/*
 * Records a directory tree as a map from relative path to entry, so that two states compare with
 * ==.
 */
#include "DirSnapshot.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace vel::test {

DirSnapshot Snapshot(const std::string& root) {
  DirSnapshot snap;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string path = item.path().string();
    Entry e;
    // Links are tested first because is_directory follows them: a link to a folder would be
    // recorded as 'd'. Their mode stays 0.
    if (item.is_symlink()) {
      e.kind = 'l';
      e.content = fs::read_symlink(item.path()).string();
    } else {
      e.kind = item.is_directory() ? 'd' : 'f';
      e.mode = ModeOf(path);
      if (e.kind == 'f') e.content = ReadFileBytes(path);
    }
    snap[fs::relative(item.path(), root).string()] = e;
  }
  return snap;
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(dir)) names.push_back(item.path().filename());
  return names;
}

// Mode 0644 prints as 644; std::dec returns the stream to decimal for the size.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
  return out << e.kind << " " << std::oct << e.mode << std::dec << " " << e.content.size()
             << " bytes";
}

}  // namespace vel::test
