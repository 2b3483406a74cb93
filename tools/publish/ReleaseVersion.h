#pragma once
// The version a release announces: four decimal numbers 0..65535 joined by ".".

#include <string>

namespace vel::publish {

// The canonical form of a version text (leading zeros dropped). Throws
// std::runtime_error when it is not four numbers in range.
std::string NormalizeVersion(const std::string& text);

// The file version a program file carries. Throws when the file is missing or has none.
std::string VersionOfProgram(const std::string& path);

}  // namespace vel::publish
