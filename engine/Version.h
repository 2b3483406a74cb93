#pragma once
// Version strings: four decimal numbers joined by "."; "0.0.0.0" for none.

#include <string>

namespace vel {

// The file version of a program file ("" or blank: this program's own file).
std::string ReadFileVersion(const std::string& fileName);

// True when A is lower than B. Different piece counts, or a piece that does not read
// as a number when the comparison reaches it, give false.
bool IsVersionLower(const std::string& a, const std::string& b);

}  // namespace vel
