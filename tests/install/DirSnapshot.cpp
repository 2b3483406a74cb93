#include "DirSnapshot.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vel::test {

DirSnapshot Snapshot(const std::string& root) {
  DirSnapshot snap;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string path = item.path().string();
    Entry e;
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

void WriteFile(const std::string& path, const std::string& content, unsigned mode) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  fs::permissions(path, static_cast<fs::perms>(mode));
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
  return st.st_mode & 07777;
}

std::ostream& operator<<(std::ostream& out, const Entry& e) {
  return out << e.kind << " " << std::oct << e.mode << std::dec << " " << e.content.size()
             << " bytes";
}

}  // namespace vel::test
