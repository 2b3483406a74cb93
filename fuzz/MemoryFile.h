#pragma once
// One in-memory file (memfd) that the file-reading parsers open by path, rewritten
// for every input, so nothing touches the disk.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vel::fuzz {

// Replaces the file's content by the bytes and returns a path that opens it.
const std::string& MemoryFile(const std::uint8_t* data, std::size_t size);

}  // namespace vel::fuzz
