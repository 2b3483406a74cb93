#include "install/InstallPaths.h"

#include <algorithm>
#include <map>

#include "install/Journal.h"
#include "platform/PathRules.h"
#include "platform/Platform.h"

namespace vel {

namespace {

// What one pass over the entries learns of the folders on the way, each asked once: a
// release puts many files into few folders.
class FolderFacts {
 public:
  const std::string& Resolved(const std::string& folder) {
    auto [it, added] = resolved_.try_emplace(folder);
    if (added) it->second = platform().ResolvePath(folder);
    return it->second;
  }
  const EntryFacts& Examined(const std::string& folder) {
    auto [it, added] = examined_.try_emplace(folder);
    if (added) it->second = platform().Examine(folder);
    return it->second;
  }

 private:
  std::map<std::string, std::string> resolved_;
  std::map<std::string, EntryFacts> examined_;
};

// The target when it names an entry below prefix, otherwise "": its folder resolved,
// its own name not, so that a target that is a symbolic link is that link and never the
// file it leads to (a library and its link name are two targets, and the run replaces a
// link without reaching through it). A file's target that is a link leading out of the
// program folder is refused all the same.
std::string ResolvedTarget(const std::string& name, const std::string& prefix, bool link,
                           FolderFacts& folders) {
  if (prefix.empty() || !IsAbsolutePath(name) || name.back() == '/') return "";
  Platform& os = platform();
  const std::size_t slash = name.rfind('/');
  const std::string last = slash == std::string::npos ? std::string() : name.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") {
    const std::string resolved = os.ResolvePath(name);
    return InsideProgram(resolved, prefix) ? resolved : "";
  }
  std::string resolved = folders.Resolved(name.substr(0, slash + 1));
  if (resolved.empty() || resolved.back() != '/') resolved += '/';
  resolved += last;
  if (!InsideProgram(resolved, prefix)) return "";
  if (!link && os.Examine(resolved).kind == EntryFacts::Kind::Link &&
      !InsideProgram(os.ResolvePath(resolved), prefix))
    return "";
  return resolved;
}

std::string Quoted(const std::string& path) { return "\"" + UserPath(path) + "\""; }

std::string WithoutSlash(const std::string& dir) {
  return dir.size() > 1 && dir.back() == '/' ? dir.substr(0, dir.size() - 1) : dir;
}

bool StartsWith(const std::string& path, const std::string& start) {
  const std::string key = PathKey(path);
  const std::string startKey = PathKey(start);
  return key.size() > startKey.size() && key.compare(0, startKey.size(), startKey) == 0;
}

}  // namespace

std::string ProgramPrefix(const std::string& dir) {
  if (!IsAbsolutePath(dir)) return "";
  std::string resolved = platform().ResolvePath(dir);
  while (resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
  // A root ("/", "C:/") has lost its separator above.
  if (resolved.empty() || !IsAbsolutePath(resolved + "/")) return "";
  return resolved == "/" ? resolved : resolved + "/";
}

bool InsideProgram(const std::string& path, const std::string& prefix) {
  if (prefix.empty() || !IsAbsolutePath(path) || path.find('\n') != std::string::npos) return false;
  const std::string key = PathKey(path);
  const std::string prefixKey = PathKey(prefix);
  if (key.size() <= prefixKey.size() || key.compare(0, prefixKey.size(), prefixKey) != 0)
    return false;
  const std::string rest = key.substr(prefixKey.size());
  // The journal's folder is the run's own.
  const std::string journal = PathKey(kJournalFolderName);
  if (rest == journal || rest.rfind(journal + "/", 0) == 0) return false;
  std::size_t start = 0;
  while (start <= rest.size()) {
    const std::size_t end = std::min(rest.find('/', start), rest.size());
    const std::string name = rest.substr(start, end - start);
    if (name.empty() || name == "." || name == "..") return false;
    start = end + 1;
  }
  return true;
}

namespace {

// StagingFolderFor with the program folder resolved to prefix.
std::string StagingFolderIn(const std::string& target, const std::string& programDir,
                            const std::string& prefix, FolderFacts& folders) {
  using Kind = EntryFacts::Kind;
  if (!InsideProgram(target, prefix)) return "";
  EntryFacts home = folders.Examined(WithoutSlash(JournalFolder(programDir)));
  if (home.kind != Kind::Directory) home = folders.Examined(WithoutSlash(prefix));
  if (home.kind != Kind::Directory) return "";
  // The folders on the way from the program folder to the target, as far as they exist.
  std::vector<std::string> levels;
  std::vector<std::uint64_t> devices;
  for (std::size_t slash = target.find('/', prefix.size()); slash != std::string::npos;
       slash = target.find('/', slash + 1)) {
    const EntryFacts& level = folders.Examined(target.substr(0, slash));
    if (level.kind != Kind::Directory) break;
    levels.push_back(target.substr(0, slash));
    devices.push_back(level.device);
  }
  // A target directly in the program folder, or one whose folders are on the journal
  // folder's file system, is staged in the journal's folder.
  if (levels.empty() || devices.back() == home.device) return "";
  std::size_t top = 0;
  while (devices[top] != devices.back()) ++top;
  return levels[top] + "/" + kJournalFolderName + "/";
}

}  // namespace

std::string StagingFolderFor(const std::string& target, const std::string& programDir) {
  FolderFacts folders;
  return StagingFolderIn(target, programDir, ProgramPrefix(programDir), folders);
}

bool StagingFolderFits(const std::string& staging, const std::string& target,
                       const std::string& prefix) {
  const std::string name = std::string("/") + kJournalFolderName + "/";
  if (staging.size() <= name.size() ||
      PathKey(staging.substr(staging.size() - name.size())) != PathKey(name))
    return false;
  const std::string top = staging.substr(0, staging.size() - name.size());
  return InsideProgram(top, prefix) && StartsWith(target, top + "/") &&
         !StartsWith(target, staging);
}

std::vector<CheckedTarget> CheckTargets(const TUpdateFiles& files, const std::string& programDir) {
  const std::string prefix = ProgramPrefix(programDir);
  std::vector<CheckedTarget> checked;
  std::map<std::string, std::size_t> firstEntry;  // PathKey of the resolved target -> entry number
  FolderFacts folders;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& name = files[i].FileName;
    const std::string entry = std::to_string(i + 1);
    CheckedTarget& target = checked.emplace_back();
    target.path = ResolvedTarget(name, prefix, !files[i].LinkContent.empty(), folders);
    if (target.path.empty()) {
      target.kind = TargetFault::Invalid;
      target.reason = "Update abgelehnt: Ungültiger Zielpfad " + Quoted(name) + " (Eintrag " +
                      entry + ").";
      continue;
    }
    target.staging = StagingFolderIn(target.path, programDir, prefix, folders);
    // The staging folder is the run's own, as the journal's folder is.
    if (!target.staging.empty() && StartsWith(target.path, target.staging)) {
      target.kind = TargetFault::Invalid;
      target.reason = "Update abgelehnt: Ungültiger Zielpfad " + Quoted(name) + " (Eintrag " +
                      entry + ").";
      continue;
    }
    // A second entry for the same file would delete the first one's installed copy
    // and leave nothing to restore it from.
    auto [it, added] = firstEntry.emplace(PathKey(target.path), i + 1);
    if (!added) {
      target.kind = TargetFault::Repeated;
      target.reason = "Update abgelehnt: Zielpfad " + Quoted(name) +
                      " ist mehrfach angegeben (Einträge " + std::to_string(it->second) +
                      " und " + entry + ").";
    }
  }
  return checked;
}

std::vector<std::string> MissingDirectories(const std::string& dir) {
  std::vector<std::string> missing;
  std::string level = dir;
  while (true) {
    while (level.size() > 1 && level.back() == '/') level.pop_back();
    if (level.empty() || level == "/" ||
        platform().Examine(level).kind != EntryFacts::Kind::Missing)
      break;
    missing.push_back(level);
    const std::size_t slash = level.find_last_of('/');
    if (slash == std::string::npos) break;
    level.resize(slash + 1);
  }
  return missing;
}

}  // namespace vel
