/*
 * Keeps one memfd for the whole process and refills it per call, so each call replaces the
 * previous input.
 */
#include "fuzz/MemoryFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "fuzz/FuzzTarget.h"

namespace vel::fuzz {

const std::string& MemoryFile(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("fuzz-input", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  // Emptied first, or the tail of a longer earlier input would remain behind a shorter one.
  if (fd < 0 || ftruncate(fd, 0) != 0) Broken("no memory file");
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Broken("memory file not written");
    done += static_cast<std::size_t>(n);
  }
  return path;
}

}  // namespace vel::fuzz
