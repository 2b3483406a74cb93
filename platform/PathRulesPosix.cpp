/*
 * Judges paths purely as text, without asking the file system.
 */
#include "platform/PathRules.h"

namespace vel {

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::string PathKey(const std::string& path) { return path; }

}  // namespace vel
