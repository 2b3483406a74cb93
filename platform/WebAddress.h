#pragma once
// Which addresses the program hands to a web browser.

#include <string>
#include <string_view>

namespace vel {

// True for "http://" or "https://" (scheme in any case) followed by a host, with no
// blank or control character anywhere. Local files, programs, "file:", "javascript:"
// and every other scheme are not web addresses.
bool IsWebAddress(std::string_view address);

// A web page's address as the server may write it: one that starts with "www." (in any
// case) is given "http://" in front, as browsers and the shell read it; every other
// address is returned as written (and IsWebAddress still decides whether it is opened).
std::string WithWebScheme(std::string_view address);

}  // namespace vel
