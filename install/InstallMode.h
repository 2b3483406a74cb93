#pragma once
// Permission bits for a file the installation run adds where none was before.

#include <cstdint>
#include <string>

namespace vel {

// True when the file starts like a program: an ELF image or a "#!" script.
bool StartsAsProgram(const std::string& file);

// 0755 for a program, 0644 otherwise, less the bits the umask takes away.
std::uint32_t NewFileMode(const std::string& contentFile, std::uint32_t umask);

}  // namespace vel
