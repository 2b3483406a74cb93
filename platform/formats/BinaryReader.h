#pragma once
// Bounds-checked reads of fixed-width integers at file offsets, for parsing untrusted
// binary files without loading them: every read outside the file simply fails.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/posix/UniqueFd.h"

namespace vel {

class BinaryReader {
 public:
  // Opens a regular file; ok() is false for anything else.
  explicit BinaryReader(const std::string& path);

  bool ok() const { return static_cast<bool>(fd_); }
  std::uint64_t size() const { return size_; }
  // Reads exactly n bytes at offset, or fails without reading outside the file.
  bool Read(std::uint64_t offset, void* out, std::size_t n) const;

  // Integers in the file's byte order (little-endian unless told otherwise).
  void SetBigEndian(bool big) { bigEndian_ = big; }
  std::optional<std::uint16_t> U16(std::uint64_t offset) const;
  std::optional<std::uint32_t> U32(std::uint64_t offset) const;
  std::optional<std::uint64_t> U64(std::uint64_t offset) const;

 private:
  std::optional<std::uint64_t> Unsigned(std::uint64_t offset, std::size_t width) const;

  UniqueFd fd_;
  std::uint64_t size_ = 0;
  bool bigEndian_ = false;
};

}  // namespace vel
