#pragma once
// Maps a request's URL path onto a file inside the served folder, and nothing outside.

#include <string>

namespace vel::serve {

enum class PathVerdict { File, NotFound, Forbidden };

struct ResolvedPath {
  PathVerdict verdict = PathVerdict::NotFound;
  std::string file;  // the real path, for File
};

// root: the served folder as a canonical absolute path. urlPath: the decoded path.
// Forbidden: a path that is not absolute, holds a "." or ".." segment, a backslash or
// a NUL, or leads (through symbolic links) out of root. NotFound: nothing there, or
// not a regular file.
ResolvedPath ResolveRequestPath(const std::string& root, const std::string& urlPath);

}  // namespace vel::serve
