/*
 * Takes the file's size once, on opening, and has Read check each range against it; U16, U32 and
 * U64 reach Read through Unsigned, which puts the bytes in order.
 */
#include "platform/formats/BinaryReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vel {

BinaryReader::BinaryReader(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, which the S_ISREG
  // test then turns away.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  size_ = static_cast<std::uint64_t>(st.st_size);
  fd_ = std::move(fd);
}

bool BinaryReader::Read(std::uint64_t offset, void* out, std::size_t n) const {
  // Testing offset first keeps size_ - offset from wrapping, and comparing n with that difference
  // avoids the overflow that offset + n could have.
  if (!fd_ || offset > size_ || n > size_ - offset) return false;
  auto* dest = static_cast<unsigned char*>(out);
  while (n > 0) {
    ssize_t got = pread(fd_.get(), dest, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // the file shrank or cannot be read
    dest += got;
    offset += static_cast<std::uint64_t>(got);
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// width must be at most 8, the size of the buffer. Little-endian bytes 34 12 are taken from index
// 1 down, giving 0x1234.
std::optional<std::uint64_t> BinaryReader::Unsigned(std::uint64_t offset, std::size_t width) const {
  unsigned char bytes[8];
  if (!Read(offset, bytes, width)) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const std::size_t index = bigEndian_ ? i : width - 1 - i;
    value = (value << 8) | bytes[index];
  }
  return value;
}

std::optional<std::uint16_t> BinaryReader::U16(std::uint64_t offset) const {
  auto v = Unsigned(offset, 2);
  if (!v) return std::nullopt;
  return static_cast<std::uint16_t>(*v);
}

std::optional<std::uint32_t> BinaryReader::U32(std::uint64_t offset) const {
  auto v = Unsigned(offset, 4);
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

std::optional<std::uint64_t> BinaryReader::U64(std::uint64_t offset) const {
  return Unsigned(offset, 8);
}

}  // namespace vel
