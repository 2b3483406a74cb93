#include "platform/PathRules.h"

namespace vel {

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::string PathKey(const std::string& path) { return path; }

std::string UserPath(const std::string& path) { return path; }

// Names are bytes here: no conversion, so no name is refused for its encoding.
std::filesystem::path NativePath(const std::string& path) { return std::filesystem::path(path); }

}  // namespace vel
