#include "platform/posix/FileCopy.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/posix/UniqueFd.h"

namespace vel {

namespace {

constexpr std::size_t kChunk = 1 << 20;

bool ReadWriteLoop(int in, int out) {
  static thread_local char buffer[64 * 1024];
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += w;
    }
  }
}

// Errors that mean "this kernel/file system pair cannot do it", not "the copy failed".
bool IsUnsupported(int err) {
  return err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP || err == EBADF ||
         err == EPERM;
}

bool SendfileLoop(int in, int out) {
  for (;;) {
    ssize_t n = sendfile(out, in, nullptr, kChunk);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (IsUnsupported(errno)) return ReadWriteLoop(in, out);
      return false;
    }
  }
}

// Copies from the current offsets of both descriptors to the end of in.
bool CopyContent(int in, int out) {
  for (;;) {
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      // The offsets have moved by what was copied so far; the fallbacks go on from there.
      if (IsUnsupported(errno)) return SendfileLoop(in, out);
      return false;
    }
  }
}

}  // namespace

bool CopyFileContents(const std::string& source, const std::string& target, bool failIfExists) {
  // Non-blocking opens: a FIFO or device must fail here, not hang or stream for ever.
  UniqueFd in(open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!in) return false;
  struct stat src {};
  if (fstat(in.get(), &src) != 0 || !S_ISREG(src.st_mode)) return false;
  const mode_t mode = src.st_mode & 07777;

  bool created = true;
  UniqueFd out(open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777));
  if (!out) {
    if (errno != EEXIST || failIfExists) return false;
    created = false;
    out.reset(open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (!out) return false;
    struct stat dst {};
    // Truncating the source itself (same file under two names) would destroy it.
    if (fstat(out.get(), &dst) != 0 || !S_ISREG(dst.st_mode) ||
        (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino))
      return false;
    // An empty target (a fresh temporary file) is not truncated: on ext4 a truncation
    // arms the flush-on-close for replaced files, which would write the whole copy to
    // disk at close.
    if (dst.st_size != 0 && ftruncate(out.get(), 0) != 0) return false;
  }

  bool ok = (!created || fchmod(out.get(), mode) == 0) && CopyContent(in.get(), out.get());
  ok = out.close() && ok;
  if (!ok && created) unlink(target.c_str());
  return ok;
}

}  // namespace vel
