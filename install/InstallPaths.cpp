#include "install/InstallPaths.h"

#include <algorithm>
#include <map>

#include "install/Journal.h"
#include "platform/PathRules.h"
#include "platform/Platform.h"

namespace vel {

namespace {

// The resolved target when it names a file below prefix, otherwise "".
std::string ResolvedTarget(const std::string& name, const std::string& prefix) {
  if (prefix.empty() || !IsAbsolutePath(name) || name.back() == '/') return "";
  const std::string resolved = platform().ResolvePath(name);
  return InsideProgram(resolved, prefix) ? resolved : "";
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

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

std::vector<CheckedTarget> CheckTargets(const TUpdateFiles& files, const std::string& programDir) {
  const std::string prefix = ProgramPrefix(programDir);
  std::vector<CheckedTarget> checked;
  std::map<std::string, std::size_t> firstEntry;  // PathKey of the resolved target -> entry number
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& name = files[i].FileName;
    const std::string entry = std::to_string(i + 1);
    CheckedTarget& target = checked.emplace_back();
    target.path = ResolvedTarget(name, prefix);
    if (target.path.empty()) {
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
