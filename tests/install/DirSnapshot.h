#pragma once
// Everything below a directory: each entry's kind, permission bits and content (or
// link target), to show that a run left a directory exactly as it found it.

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace vel::test {

struct Entry {
  char kind = 'f';  // 'f' file, 'd' directory, 'l' symbolic link
  unsigned mode = 0;
  std::string content;  // file bytes, or the link's target

  bool operator==(const Entry&) const = default;
};

using DirSnapshot = std::map<std::string, Entry>;  // path relative to the root

DirSnapshot Snapshot(const std::string& root);

// The names of the regular files directly in dir.
std::vector<std::string> FilesIn(const std::string& dir);

std::ostream& operator<<(std::ostream& out, const Entry& e);

}  // namespace vel::test
