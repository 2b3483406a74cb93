#pragma once
// Reaching a path on Linux without following a symbolic link anywhere on the way, so
// that a link planted or swapped in by someone who can write a folder on it never
// leads an elevated process elsewhere. openat2 with RESOLVE_NO_SYMLINKS where the
// kernel has it (5.6 and later), else a walk that opens one name after the other with
// O_NOFOLLOW.

#include <string>

#include "platform/posix/UniqueFd.h"

namespace vel {

// A folder's descriptor: owned, or borrowed from a folder held open (HoldFolderOpen).
class FolderFd {
 public:
  FolderFd() = default;
  static FolderFd Owned(int fd) {
    FolderFd f;
    f.owned_.reset(fd);
    f.fd_ = fd;
    return f;
  }
  static FolderFd Borrowed(int fd) {
    FolderFd f;
    f.fd_ = fd;
    return f;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  UniqueFd owned_;
  int fd_ = -1;
};

// While registered, every path whose folder is dir (spelled as given, a trailing '/'
// aside) is reached through fd, which the caller keeps open: no walk, so a folder put
// under that name since is never used. fd must have been opened without following links.
void HoldFolderOpen(const std::string& dir, int fd);
void ReleaseFolder(int fd);
// The held descriptor of the folder that holds path, with path's last name in name;
// -1 when that folder is not held.
int HeldParent(const std::string& path, std::string& name);

// A descriptor of the folder that holds path's last name, and that name. A link on the
// way, a ".." or an empty path fail with ELOOP, EINVAL; error receives errno.
struct ParentFolder {
  FolderFd fd;       // O_PATH descriptor of the folder; invalid on failure
  std::string name;  // the last name of the path
  int error = 0;
};
ParentFolder OpenParentNoFollow(const std::string& path);

// Opens path itself with flags (O_NOFOLLOW is added), every name on the way reached
// without following a link. -1 with errno set on failure.
int OpenNoFollow(const std::string& path, int flags, unsigned mode = 0);

// The same through the walk alone, also where the kernel has openat2: the fallback,
// callable on its own so that tests reach it on any kernel.
int OpenNoFollowByWalk(const std::string& path, int flags, unsigned mode = 0);

}  // namespace vel
