// The advisory lock of NativePlatform::LockFile: flock on a file that is removed again
// when the lock is released.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ErrorText.h"
#include "platform/NativePlatform.h"
#include "platform/posix/NoFollowPath.h"
#include "platform/posix/UniqueFd.h"

namespace vel {

namespace {

class FlockHeld : public HeldLock {
 public:
  FlockHeld(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  // Removed while still held, so that whoever waits for this name finds it gone and
  // makes a new one (see LockFile), never locking an orphan.
  ~FlockHeld() override {
    const ParentFolder parent = OpenParentNoFollow(path_);
    if (parent.fd) ::unlinkat(parent.fd.get(), parent.name.c_str(), 0);
  }

 private:
  UniqueFd fd_;
  std::string path_;
};

}  // namespace

LockAttempt NativePlatform::LockFile(const std::string& path) {
  LockAttempt attempt;
  // A holder that releases between our open and our flock removes the name: the lock
  // we then get would guard a file nobody else can find, so try again.
  for (int tries = 0; tries < 20; ++tries) {
    UniqueFd fd(OpenNoFollow(path, O_RDWR | O_CREAT | O_NONBLOCK, 0600));
    if (!fd) {
      attempt.state = LockState::Unavailable;
      attempt.reason = GermanErrorText(errno);
      if (errno != ENOENT) return attempt;
      // Its folder is missing, or was just removed by a releasing holder.
      const std::size_t slash = path.find_last_of('/');
      if (slash == std::string::npos || slash == 0) return attempt;
      // Private from the start: only its owner may put anything into it.
      const ParentFolder parent = OpenParentNoFollow(path.substr(0, slash));
      if (!parent.fd || (::mkdirat(parent.fd.get(), parent.name.c_str(), 0700) != 0 && errno != EEXIST)) {
        attempt.reason = GermanErrorText(parent.fd ? errno : parent.error);
        return attempt;
      }
      continue;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) {
        attempt.state = LockState::Busy;
        return attempt;
      }
      attempt.state = LockState::Unavailable;
      attempt.reason = GermanErrorText(errno);
      return attempt;
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd.get(), &held) != 0) continue;
    const ParentFolder parent = OpenParentNoFollow(path);
    if (!parent.fd ||
        ::fstatat(parent.fd.get(), parent.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_ino != held.st_ino || named.st_dev != held.st_dev)
      continue;
    // Only a plain file of our own, with no second name elsewhere, is our lock.
    if (!S_ISREG(held.st_mode) || held.st_nlink != 1) {
      attempt.state = LockState::Unavailable;
      attempt.reason = "Die Sperrdatei ist keine gewöhnliche Datei";
      return attempt;
    }
    attempt.state = LockState::Held;
    attempt.reason.clear();
    attempt.lock = std::make_unique<FlockHeld>(std::move(fd), path);
    return attempt;
  }
  return attempt;
}

}  // namespace vel
