// The file operations of an installation run on Linux: exclusive creation, renames that
// a crash cannot cut in half, flushes of content and of directory entries, free space.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/ErrorText.h"
#include "platform/LinuxPlatform.h"
#include "platform/Termination.h"
#include "platform/UniqueFd.h"

namespace vel {

namespace {

FileResult Failed(int error) { return FileResult{false, error, GermanErrorText(error)}; }

// The argument is evaluated before the body, so errno still belongs to the call just made; another
// system call in between could overwrite it.
FileResult FromCall(bool ok) { return ok ? FileResult{} : Failed(errno); }

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // write may take only a part: if it accepts 4096 of 10000 bytes, data moves on by 4096 and
    // 5904 remain for the next round.
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      // A signal came before any byte was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

FileResult LinuxPlatform::OpenForDownload(const std::string& path, int& fd) {
  // O_EXCL makes an existing name fail with EEXIST instead of being overwritten; fd is -1 after a
  // failure.
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  return FromCall(fd >= 0);
}

FileResult LinuxPlatform::CloseDownload(int fd, const std::string&) {
  // Written back from now on, while the next file downloads; the flush before the
  // installation then waits for little.
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  return FromCall(::close(fd) == 0);
}

// Offset 0 with length 0 covers the file to its end. This only starts the writes and makes nothing
// durable.
void LinuxPlatform::StartWriteback(int fd) { ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

FileResult LinuxPlatform::WriteNewFile(const std::string& path, const std::string& content) {
  // Without O_EXCL an existing file is emptied and reused, and it keeps its mode: 0600 counts only
  // when the file is created here.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return Failed(errno);
  if (!WriteAll(fd.get(), content.data(), content.size())) return Failed(errno);
  return FromCall(fd.close());
}

std::optional<std::string> LinuxPlatform::ReadSmallFile(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when path is a pipe.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return content;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    content.append(buffer, static_cast<std::size_t>(n));
    // Checked after each piece, so a file that grows while it is read is stopped too; exactly
    // 67108864 bytes still pass.
    if (content.size() > (64u << 20)) return std::nullopt;  // not a small file
  }
}

FileResult LinuxPlatform::RenameFile(const std::string& from, const std::string& to) {
  return FromCall(::rename(from.c_str(), to.c_str()) == 0);
}

FileResult LinuxPlatform::RemoveFile(const std::string& path) {
  return FromCall(::unlink(path.c_str()) == 0);
}

FileResult LinuxPlatform::RemoveEmptyDirectory(const std::string& dir) {
  return FromCall(::rmdir(dir.c_str()) == 0);
}

// A new, renamed or removed name is sure to survive a crash only once its directory is flushed, so
// this belongs after the change.
FileResult LinuxPlatform::SyncDirectory(const std::string& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return Failed(errno);
  // Some file systems cannot flush a directory; its entries are then as durable as they
  // make them.
  return FromCall(::fsync(fd.get()) == 0 || errno == EINVAL);
}

std::vector<std::string> LinuxPlatform::ListDirectory(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  // The caller cannot tell an unreadable folder from an empty one.
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  // readdir promises no order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::uint64_t> LinuxPlatform::FreeSpace(const std::string& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
  // f_bavail counts units of f_frsize: 1000 units of 4096 give 4096000 bytes. The cast comes first
  // so that the product is computed in 64 bits.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

std::string LinuxPlatform::ErrorText(int error) { return GermanErrorText(error); }

void LinuxPlatform::HoldTermination(bool hold) { HoldTerminationSignals(hold); }

bool LinuxPlatform::TerminationRequested() { return TerminationSignalled(); }

}  // namespace vel
