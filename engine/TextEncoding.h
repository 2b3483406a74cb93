#pragma once
// Text from the update server arrives as bytes in an unknown encoding: UTF-8 from
// current servers, Windows-1252 from those written for the Windows program.

#include <cstddef>
#include <string>
#include <string_view>

namespace vel {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// Windows-1252 to UTF-8. The five bytes the code page leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) become the C1 controls of the same value, as Windows converts them.
std::string Windows1252ToUtf8(std::string_view bytes);

// UTF-8 as it is, anything else read as Windows-1252. A text of exactly cutLength
// bytes may have been cut by a reader's length limit: a UTF-8 sequence cut off at its
// end is dropped instead of turning the whole text into Windows-1252.
std::string ServerTextToUtf8(std::string_view bytes, std::size_t cutLength);

}  // namespace vel
