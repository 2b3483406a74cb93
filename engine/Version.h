#pragma once
// Version strings: four decimal numbers joined by "."; "0.0.0.0" for none.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

// The file version of a program file ("" or blank: this program's own file);
// "0.0.0.0" when the file carries none.
std::string ReadFileVersion(const std::string& fileName);

// True when A is lower than B. Different piece counts, or a piece that does not read
// as a number when the comparison reaches it, give false.
bool IsVersionLower(const std::string& a, const std::string& b);

// The pieces of a version text: every "." and every line break (CR LF, CR, LF) ends a
// piece; empty pieces are kept except one produced by a final separator; "" has none.
std::vector<std::string> SplitVersionPieces(std::string_view text);

// One piece as a signed 32-bit number: optional leading spaces, optional sign, then
// decimal digits in range, or "$", "x", "X", "0x", "0X" and hex digits fitting 32 bits.
// Nothing when the piece does not read.
std::optional<std::int32_t> ReadVersionNumber(std::string_view piece);

}  // namespace vel
