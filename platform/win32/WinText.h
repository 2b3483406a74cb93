#pragma once
// UTF-8 inside the program, UTF-16 at the Win32 "W" calls.

#include <string>
#include <string_view>

namespace vel {

// UTF-8 to UTF-16; invalid bytes become U+FFFD. The program's one conversion pair.
std::wstring Wide(std::string_view utf8);
// UTF-16 to UTF-8.
std::string Narrow(std::wstring_view text);
// A path for the Win32 calls: '/' as '\' (the shell and some calls want backslashes).
std::wstring WidePath(const std::string& path);
// A path the system returned, spelled as the program spells paths: '\' as '/'.
std::string ProgramPath(const std::wstring& path);

// Creates one folder; a name that begins with '.' is hidden, as it is on Linux (the
// installation's own folder). False with the system's error as on CreateDirectoryW.
bool CreateFolder(const std::wstring& path);

}  // namespace vel
