#include "platform/posix/LinuxOnly.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vel {

std::optional<std::uint32_t> UmaskFromProc() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    char* end = nullptr;
    const char* digits = line.c_str() + 6;
    unsigned long value = std::strtoul(digits, &end, 8);
    if (end == digits) return std::nullopt;
    return static_cast<std::uint32_t>(value & 0777);
  }
  return std::nullopt;
}

int FlushFileSystem(int fd) { return ::syncfs(fd); }

void StartWritingBack(int fd) { ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

int ReserveFileSpace(int fd, std::uint64_t size) {
  // fallocate itself and not posix_fallocate: where the file system cannot, the C
  // library's stand-in writes a byte into every block, which costs a 1 GiB file dearly.
  while (::fallocate(fd, 0, 0, static_cast<off_t>(size)) != 0) {
    if (errno == EINTR) continue;
    return errno == ENOSYS ? EOPNOTSUPP : errno;
  }
  return 0;
}

std::string OwnExecutablePath() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

}  // namespace vel
