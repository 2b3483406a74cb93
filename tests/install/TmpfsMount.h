#pragma once
// A tmpfs mounted on a folder for one test, so that the folder is a file system of its
// own; unmounted when the object goes (detached when something still holds it open).
// Mounting needs the right to mount (the tests run as root in CI); where it is refused,
// mounted() is false and the test skips.

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vel::test {

class TmpfsMount {
 public:
  explicit TmpfsMount(std::string dir) : dir_(std::move(dir)) {
    if (::mount("vel-test", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16m,mode=0755") == 0)
      mounted_ = true;
    else
      why_ = std::strerror(errno);
  }
  ~TmpfsMount() {
    if (mounted_ && ::umount2(dir_.c_str(), 0) != 0) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace vel::test
