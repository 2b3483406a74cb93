#pragma once
// Which addresses the program hands to a web browser.

#include <string_view>

namespace vel {

// True for "http://" or "https://" (scheme in any case) followed by a host, with no
// blank or control character anywhere. Local files, programs, "file:", "javascript:"
// and every other scheme are not web addresses.
bool IsWebAddress(std::string_view address);

}  // namespace vel
