/*
 * Opens paths so that a symbolic link on the way makes the call fail instead of being followed.
 * OpenNoFollow first refuses "..", then looks for a held folder, then tries openat2 and falls back
 * to the walk by name. Held folders sit in one list under a mutex, and a match there replaces the
 * lookup by path. Register a folder before the calls that should go through it, and release it
 * before its descriptor is closed.
 */
#include "platform/posix/NoFollowPath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

namespace vel {

namespace {

// The names of path, or false for a path that could climb out of where it points
// ("..") or names nothing.
bool Names(const std::string& path, std::vector<std::string>& names) {
  // "/a//b/./c" yields a, b, c: empty names and "." are dropped. Without a further '/', end is the
  // path's size and start moves past it, which ends the loop.
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string name = path.substr(start, end - start);
    if (name == "..") return false;
    if (!name.empty() && name != ".") names.push_back(name);
    start = end + 1;
  }
  // "/" has no names yet is valid; "" and "." are refused.
  return !names.empty() || (!path.empty() && path.front() == '/');
}

int Openat2(int dirfd, const std::string& path, int flags, unsigned mode) {
  open_how how{};
  how.flags = static_cast<unsigned long long>(flags);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  // Covers every name on the way, whereas O_NOFOLLOW in flags governs only the last one.
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, dirfd, path.c_str(), &how, sizeof how));
}

// Whether this kernel (and any filter between it and us) answers openat2 at all.
bool HaveOpenat2() {
  // Asked once per process. The root folder is there to open, so a failure is taken as openat2 not
  // being available.
  static const bool have = [] {
    const int fd = Openat2(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }();
  return have;
}

// ELOOP for a name that is a link, otherwise the error as it came.
int WhyNotOpened(int dirfd, const std::string& name, int error) {
  struct stat st {};
  // Opening a link with O_DIRECTORY and O_NOFOLLOW can report ENOTDIR, just as a plain file does;
  // looking at the name itself tells the two apart.
  if ((error == ENOTDIR || error == ELOOP) &&
      ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return ELOOP;
  return error;
}

std::mutex g_heldMutex;
// Descriptors are borrowed: nothing here closes them. Read and change the list only under
// g_heldMutex. If a folder is registered twice, the earlier entry wins.
std::vector<std::pair<std::string, int>> g_held;  // folder without trailing '/', descriptor

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The held descriptor of dir, or -1.
int HeldDescriptor(const std::string& dir) {
  std::lock_guard<std::mutex> guard(g_heldMutex);
  if (g_held.empty()) return -1;
  const std::string key = WithoutTrailingSlash(dir);
  for (const auto& [path, fd] : g_held)
    if (path == key) return fd;
  return -1;
}

// The folder part of path and its last name ("" when there is none).
std::pair<std::string, std::string> Split(const std::string& named) {
  // "/a/b/" gives {"/a", "b"}, "/a" gives {"/", "a"}, "b" gives {".", "b"} and "/" gives {"/",
  // ""}.
  const std::string path = WithoutTrailingSlash(named);
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

bool PlainName(const std::string& name) { return !name.empty() && name != "." && name != ".."; }

}  // namespace

void HoldFolderOpen(const std::string& dir, int fd) {
  std::lock_guard<std::mutex> guard(g_heldMutex);
  g_held.emplace_back(WithoutTrailingSlash(dir), fd);
}

void ReleaseFolder(int fd) {
  std::lock_guard<std::mutex> guard(g_heldMutex);
  for (auto it = g_held.begin(); it != g_held.end(); ++it)
    if (it->second == fd) {
      // Removes one entry and leaves the descriptor open. An entry left behind after closing could
      // point at an unrelated file once the number is reused.
      g_held.erase(it);
      return;
    }
}

int HeldParent(const std::string& path, std::string& name) {
  const auto [dir, last] = Split(path);
  const int held = HeldDescriptor(dir);
  // Also -1 for a last name of "", "." or "..", which would not name an entry of the held folder.
  // name is then left unchanged.
  if (held < 0 || !PlainName(last)) return -1;
  name = last;
  return held;
}

int OpenNoFollowByWalk(const std::string& path, int flags, unsigned mode) {
  std::vector<std::string> names;
  if (!Names(path, names)) {
    errno = path.empty() ? ENOENT : EINVAL;
    return -1;
  }
  UniqueFd at(::open(path.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!at) return -1;
  // Only for the root itself: "." reopens it with the caller's flags, since at is merely an O_PATH
  // descriptor.
  if (names.empty()) return ::openat(at.get(), ".", flags | O_CLOEXEC, mode);
  // All names but the last must be folders: for "/a/b/c" this opens a, then b within a; c follows
  // below with the caller's flags.
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    const int next =
        ::openat(at.get(), names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      errno = WhyNotOpened(at.get(), names[i], errno);
      return -1;
    }
    // Closes the previous folder only now, because next had to be opened relative to it.
    at.reset(next);
  }
  const int fd = ::openat(at.get(), names.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) errno = WhyNotOpened(at.get(), names.back(), errno);
  return fd;
}

int OpenNoFollow(const std::string& path, int flags, unsigned mode) {
  std::vector<std::string> names;
  // Only the verdict matters here, not the list. RESOLVE_NO_SYMLINKS alone would let ".." through.
  if (!Names(path, names)) {
    errno = path.empty() ? ENOENT : EINVAL;
    return -1;
  }
  // path may itself be a held folder, then "." opens it; otherwise its parent may be held. Both
  // come before any lookup by path, so the held folder is used even if its name now leads
  // elsewhere.
  if (const int held = HeldDescriptor(path); held >= 0)
    return ::openat(held, ".", flags | O_CLOEXEC, mode);
  const auto [dir, name] = Split(path);
  if (const int held = HeldDescriptor(dir); held >= 0 && PlainName(name))
    return ::openat(held, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (!HaveOpenat2()) return OpenNoFollowByWalk(path, flags, mode);
  const int fd = Openat2(AT_FDCWD, path, flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0 && errno == ENOTDIR) {
    // A link where a folder should be: say so, as the walk does.
    const int again = OpenNoFollowByWalk(path, flags, mode);
    if (again >= 0) {
      ::close(again);
      // The walk got through, so the path changed in between; the first answer stands. Set after
      // close, which may alter errno.
      errno = ENOTDIR;
    }
    return -1;
  }
  return fd;
}

ParentFolder OpenParentNoFollow(const std::string& named) {
  ParentFolder parent;
  // "dir/" names dir.
  std::string path = named;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.find_last_of('/');
  parent.name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (parent.name.empty() || parent.name == "." || parent.name == "..") {
    parent.error = EINVAL;
    return parent;
  }
  const std::string dir =
      slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
  if (const int held = HeldDescriptor(dir); held >= 0) {
    // Borrowed, so that destroying parent does not close a descriptor the holder still uses.
    parent.fd = FolderFd::Borrowed(held);
    return parent;
  }
  parent.fd = FolderFd::Owned(OpenNoFollow(dir, O_PATH | O_DIRECTORY));
  if (!parent.fd) parent.error = errno;
  return parent;
}

}  // namespace vel
