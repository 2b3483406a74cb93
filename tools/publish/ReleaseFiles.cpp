/*
 * Collects the files and links of a release folder and refuses the folder if something in it
 * cannot be published. Each entry of the walk ends up as a file, a link or a problem, and the
 * problems are reported together at the end. Links are checked twice, once by their text and once
 * by where the system really leads them. Sorting afterwards makes the result independent of the
 * order in which the file system lists entries.
 */
#include "tools/publish/ReleaseFiles.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "tools/publish/FileEntry.h"

namespace fs = std::filesystem;

namespace vel::publish {

namespace {

// A file name as it can be shown on one line of an error message.
std::string Printable(const std::string& name) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // Reading the bytes as unsigned keeps the shift and mask below within the 16 hex digits, and
  // lets UTF-8 bytes pass through unchanged. The control byte 0x1b comes out as the four
  // characters "\x1b".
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

// Why a link at rel (relative to the release folder) holding content cannot be
// published; "" when it can. The same rules the wizard reads [UpdateLinks] with.
[[maybe_unused]] std::string LinkProblem(const std::string& rel, const std::string& content) {
  // rel must not be empty, because its first character is read. An '=' is refused anywhere in the
  // name, the other characters only at its start.
  if (rel.find_first_of("=[") == 0 || rel.find('=') != std::string::npos || rel.front() == ' ' ||
      rel.front() == ';')
    return "is a symbolic link whose name the update information cannot carry as a key ('=', or a "
           "leading '[', ';' or blank)";
  if (content.empty() || content.front() == '/')
    return "is a symbolic link to an absolute path ('" + Printable(content) +
           "'); only links relative to their own folder can be published";
  for (unsigned char c : content)
    if (c < 0x20 || c == 0x7f || c == '\\')
      return "is a symbolic link whose target contains a control character or '\\'";
  if (content.front() == ' ' || content.back() == ' ' || content.front() == '"' || content.front() == '\'')
    return "is a symbolic link whose target begins or ends with a blank or begins with a quote";
  std::vector<std::string> at;  // the folders from the release folder down
  for (const fs::path& name : fs::path(rel).parent_path()) at.push_back(name.generic_string());
  std::size_t start = 0;
  // Follows the target name by name without touching the disk, with the current folder held as a
  // stack. For a link "bin/a/l" holding "../../x/y" the stack goes from bin, a to bin, to empty,
  // to x, to x, y, which is fine. A third ".." in front would find the stack empty and be refused,
  // even if later names led back in.
  for (;;) {
    const std::size_t slash = content.find('/', start);
    // For the last name slash is npos, and substr cuts the oversized count at the end of the
    // string.
    const std::string name = content.substr(start, slash - start);
    if (name.empty()) return "is a symbolic link with an empty name in its target ('" + Printable(content) + "')";
    if (name == "..") {
      if (at.empty())
        return "is a symbolic link that leads out of the release folder ('" + Printable(content) + "')";
      at.pop_back();
    } else if (name != ".") {
      at.push_back(name);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return "";
}

}  // namespace

ReleaseContent ListRelease(const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(folder, ec))
    throw std::runtime_error("release folder '" + folder.string() + "' does not exist");
  if (!fs::is_directory(folder, ec))
    throw std::runtime_error("release folder '" + folder.string() + "' is not a folder");

  ReleaseContent content;
  std::vector<std::string>& files = content.files;
  std::vector<std::string> problems;
  [[maybe_unused]] std::error_code rootError;
  // Link targets are compared below as canonical paths, so the root must be canonical too;
  // otherwise a release folder reached through a link would make its own files seem to lie
  // outside.
  [[maybe_unused]] const fs::path root = fs::canonical(folder, rootError);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    const std::string rel = entry.path().lexically_relative(folder).generic_string();
    const std::string shown = Printable(rel);
    // Two views of each entry are needed: linkStatus describes the entry itself, status what it
    // leads to. Real folders are skipped here because the iterator descends into them by itself;
    // it does not follow links to folders.
    const fs::file_status linkStatus = entry.symlink_status();
    if (fs::is_directory(linkStatus)) continue;
    const fs::file_status status = entry.status();
    if (fs::is_symlink(linkStatus) && fs::is_directory(status)) {
      problems.push_back(shown + ": is a symbolic link to a folder; put the files themselves in");
      continue;
    }
    // This has to come before the regular-file test, which a broken link would also fail, but with
    // a less helpful message.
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
    if (fs::is_symlink(linkStatus)) {
#ifdef _WIN32
      problems.push_back(shown + ": is a symbolic link; the wizard makes no links on Windows, so a release "
                                 "with links is published from Linux");
      continue;
#else
      const std::string target = fs::read_symlink(entry.path()).generic_string();
      std::string problem = LinkProblem(rel, target);
      // Through other links as well: what the system will reach must be a file of the release.
      std::error_code ec;
      // LinkProblem sees the text of this one link, while canonical() resolves every link on the
      // way. A target "b" looks harmless by name, yet b may itself be a link to a file outside the
      // release.
      const fs::path reached = fs::canonical(entry.path(), ec);
      const std::string inside = reached.lexically_relative(root).generic_string();
      if (problem.empty() && (ec || rootError || inside.empty() || inside.rfind("..", 0) == 0))
        problem = "is a symbolic link that leads out of the release folder ('" + Printable(target) + "')";
      if (!problem.empty()) {
        problems.push_back(shown + ": " + problem);
        continue;
      }
      content.links.push_back(ReleaseLink{rel, target});
      continue;
#endif
    }
    files.push_back(rel);
  }

  if (!problems.empty()) {
    // Sorted because the walk has no defined order, so the same folder gives the same message on
    // every run.
    std::sort(problems.begin(), problems.end());
    std::string message = "release folder '" + folder.string() + "' cannot be published:";
    for (const std::string& p : problems) message += "\n  " + p;
    throw std::runtime_error(message);
  }
  // Links do not count here: a folder with links but no regular file is refused.
  if (files.empty())
    throw std::runtime_error("release folder '" + folder.string() + "' holds no files");
  std::sort(files.begin(), files.end());
  std::sort(content.links.begin(), content.links.end(),
            [](const ReleaseLink& a, const ReleaseLink& b) { return a.path < b.path; });
  // The wizard matches keys without regard to case.
  std::map<std::string, std::string> byKey;
  for (const ReleaseLink& link : content.links) {
    std::string key = link.path;
    // Folds the ASCII letters A to Z and leaves other bytes alone. "Lib.so" and "lib.so" both
    // become "lib.so", so the second emplace adds nothing and returns the entry of the first,
    // whose original spelling goes into the message.
    for (char& c : key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const auto [known, added] = byKey.emplace(key, link.path);
    if (!added)
      throw std::runtime_error("release folder '" + folder.string() + "' cannot be published:\n  " +
                               Printable(link.path) + ": a symbolic link whose name differs from '" +
                               Printable(known->second) + "' only in case");
  }
  return content;
}

}  // namespace vel::publish
