/*
 * Checks the address a release is published under and splits off its path, which also names
 * folders. ParseBaseUrl goes from left to right through scheme, authority and path segments and
 * throws at the first part it refuses. The default address is joined from the built-in host
 * without this check.
 */
#include "tools/publish/BaseUrl.h"

#include <stdexcept>

#include "engine/UpdateRequest.h"

namespace vel::publish {

namespace {

bool AuthorityChar(char c) { return IsUnreserved(c) || c == ':' || c == '[' || c == ']'; }

}  // namespace

BaseUrl ParseBaseUrl(const std::string& text) {
  const auto bad = [&](const std::string& why) {
    return std::runtime_error("base URL '" + text + "': " + why);
  };
  std::size_t pos;
  if (text.rfind("http://", 0) == 0) {
    pos = 7;
  } else if (text.rfind("https://", 0) == 0) {
    pos = 8;
  } else {
    throw bad("must start with http:// or https://");
  }
  const std::size_t slash = text.find('/', pos);
  const std::string authority = text.substr(pos, slash == std::string::npos ? slash : slash - pos);
  if (authority.empty()) throw bad("has no host");
  for (char c : authority)
    if (!AuthorityChar(c)) throw bad("the host may hold only letters, digits, '-', '.', ':' and []");

  std::string path = slash == std::string::npos ? "" : text.substr(slash);
  while (!path.empty() && path.back() == '/') path.pop_back();
  // The path becomes folder names in the published tree, so it must mean the same
  // thing on disk as in the URL: plain segments only, nothing to decode.
  std::size_t start = 1;
  // Starting at 1 steps over the leading slash; an empty path skips the loop. For "/a/b" start
  // goes 1, 3, 5 and ends past size 4.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string segment = path.substr(start, end - start);
    if (segment.empty()) throw bad("has an empty path segment");
    if (segment == "." || segment == "..") throw bad("has a '.' or '..' path segment");
    for (char c : segment)
      if (!IsUnreserved(c))
        throw bad("the path may hold only letters, digits, '-', '.', '_', '~' and '/'");
    start = end + 1;
  }
  return BaseUrl{text.substr(0, pos) + authority + path, path};
}

std::string DefaultBaseUrl() { return ServerBaseUrl(VELLUMARK_UPDATE_HOST) + "/files"; }

}  // namespace vel::publish
