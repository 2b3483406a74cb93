#include "tools/publish/ReleaseFiles.h"

#include <algorithm>
#include <stdexcept>

#include "tools/publish/FileEntry.h"

namespace fs = std::filesystem;

namespace vel::publish {

namespace {

// A file name as it can be shown on one line of an error message.
std::string Printable(const std::string& name) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : name) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> ListReleaseFiles(const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(folder, ec))
    throw std::runtime_error("release folder '" + folder.string() + "' does not exist");
  if (!fs::is_directory(folder, ec))
    throw std::runtime_error("release folder '" + folder.string() + "' is not a folder");

  std::vector<std::string> files;
  std::vector<std::string> problems;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    const std::string rel = entry.path().lexically_relative(folder).generic_string();
    const std::string shown = Printable(rel);
    const fs::file_status linkStatus = entry.symlink_status();
    if (fs::is_directory(linkStatus)) continue;
    const fs::file_status status = entry.status();
    if (fs::is_symlink(linkStatus) && fs::is_directory(status)) {
      problems.push_back(shown + ": is a symbolic link to a folder; put the files themselves in");
      continue;
    }
    if (fs::is_symlink(linkStatus) && !fs::exists(status)) {
      problems.push_back(shown + ": is a broken symbolic link");
      continue;
    }
    if (!fs::is_regular_file(status)) {
      problems.push_back(shown + ": is not a regular file");
      continue;
    }
    if (const Outcome<NameProblem> name = CheckEntryName(rel); !name) {
      problems.push_back(shown + ": " + name.reason);
      continue;
    }
    files.push_back(rel);
  }

  if (!problems.empty()) {
    std::sort(problems.begin(), problems.end());
    std::string message = "release folder '" + folder.string() + "' cannot be published:";
    for (const std::string& p : problems) message += "\n  " + p;
    throw std::runtime_error(message);
  }
  if (files.empty())
    throw std::runtime_error("release folder '" + folder.string() + "' holds no files");
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace vel::publish
