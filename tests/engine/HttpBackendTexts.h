#pragma once
// Where the HTTP backends differ, for tests that run on both: the extra header line
// WinHTTP adds, and the technical detail each puts in parentheses after the German text.
// The build that tests WinHTTP defines VEL_HTTP_WINHTTP.

#include <string>

namespace vel::test {

#ifdef VEL_HTTP_WINHTTP
inline constexpr bool kWinHttp = true;
#else
inline constexpr bool kWinHttp = false;
#endif

// What follows the four headers of every request, up to the blank line.
inline std::string BackendExtraHeaders() { return kWinHttp ? "Connection: Keep-Alive\r\n" : ""; }

inline std::string Detail(const std::string& libcurl, const std::string& winHttp) {
  return kWinHttp ? winHttp : libcurl;
}

// WinHTTP joins the chunks of a chunked body itself and, under Wine, reports a body
// whose connection closed before the last chunk as complete; nothing of its interface
// tells the two apart.
inline constexpr bool kSeesCutChunkedBodies = !kWinHttp;

}  // namespace vel::test
