/*
 * Checks a decoded URL path as text, rebuilds it below root, then lets realpath resolve the links
 * and checks the result again before a regular file is accepted.
 */
#include "tools/server/SafePath.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace vel::serve {

ResolvedPath ResolveRequestPath(const std::string& root, const std::string& urlPath) {
  if (urlPath.empty() || urlPath.front() != '/') return {PathVerdict::Forbidden, {}};
  if (urlPath.find('\0') != std::string::npos || urlPath.find('\\') != std::string::npos)
    return {PathVerdict::Forbidden, {}};

  std::string relative;
  std::size_t start = 1;
  // Empty segments are dropped, so "/a//b/" becomes "/a/b"; of "/" nothing remains and the answer
  // is NotFound.
  while (start <= urlPath.size()) {
    std::size_t end = urlPath.find('/', start);
    if (end == std::string::npos) end = urlPath.size();
    const std::string segment = urlPath.substr(start, end - start);
    if (segment == "." || segment == "..") return {PathVerdict::Forbidden, {}};
    if (!segment.empty()) relative += "/" + segment;
    start = end + 1;
  }
  if (relative.empty()) return {PathVerdict::NotFound, {}};

  // Appended as text: a path can never replace the root, whatever it starts with.
  const std::string candidate = root + relative;
  std::unique_ptr<char, decltype(&std::free)> real(realpath(candidate.c_str(), nullptr),
                                                   &std::free);
  if (!real) return {PathVerdict::NotFound, {}};
  const std::string resolved = real.get();
  // The character after the prefix must be a slash: with root /srv/pub, the resolved path
  // /srv/public/x begins with the same characters but lies in a sibling folder.
  if (resolved.size() <= root.size() || resolved.compare(0, root.size(), root) != 0 ||
      resolved[root.size()] != '/')
    return {PathVerdict::Forbidden, {}};

  struct stat st {};
  if (stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {PathVerdict::NotFound, {}};
  return {PathVerdict::File, resolved};
}

}  // namespace vel::serve
