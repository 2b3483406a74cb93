/*
 * Keeps the process's current platform in one unsynchronized global pointer, which scoped objects
 * swap and put back, and holds small helpers that need no system call.
 */
#include "platform/Platform.h"

#include <cctype>

namespace vel {

Platform& DefaultPlatform();  // the native platform (posix/ or win32/NativePlatform.cpp)

namespace {
Platform* g_current = nullptr;
}  // namespace

Platform& platform() { return g_current ? *g_current : DefaultPlatform(); }

// previous_ is saved before the pointer changes, so nested scopes must end in reverse order.
ScopedPlatform::ScopedPlatform(Platform& p) : previous_(g_current) { g_current = &p; }
ScopedPlatform::~ScopedPlatform() { g_current = previous_; }

bool SameFile(const EntryFacts& a, const EntryFacts& b) {
  // Inode numbers are unique only within one device.
  return a.kind == EntryFacts::Kind::File && b.kind == EntryFacts::Kind::File &&
         a.device == b.device && a.inode == b.inode;
}

std::string ApplicationTitle(const std::string& programFile) {
  // Without a '/' npos + 1 wraps to 0 and keeps the whole name; "/opt/APP.x.bin" ends as "App".
  std::string name = programFile.substr(programFile.find_last_of('/') + 1);
  name = name.substr(0, name.find('.'));
  for (std::size_t i = 1; i < name.size(); ++i)
    name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  return name;
}

}  // namespace vel
