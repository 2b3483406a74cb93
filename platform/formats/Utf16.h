#pragma once
// UTF-16LE bytes (as stored in the registry) to UTF-8 text.

#include <string>
#include <vector>

namespace vel {

// A lone surrogate becomes U+FFFD; an odd final byte is dropped.
std::string Utf16LeToUtf8(const std::vector<unsigned char>& bytes);

}  // namespace vel
