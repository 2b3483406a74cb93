#pragma once
// How the native system spells file paths, for code that checks paths as text. Paths
// inside the program use '/' between names on every system (Windows accepts it, and
// the Windows platform hands out paths spelled that way).

#include <filesystem>
#include <string>

namespace vel {

// Linux: begins with '/'. Windows: a drive letter, ':' and a separator ("C:/"), or a
// network path ("//server/share").
bool IsAbsolutePath(const std::string& path);

// Two paths name the same file when their keys are equal: the path itself where names
// are case-sensitive; on Windows with the letters A-Z folded to lower case, as NTFS
// compares them.
std::string PathKey(const std::string& path);

// The path as the user reads it in a line of the log, on a page or in a box: on Windows
// with '\' between names, as Windows itself shows paths; elsewhere unchanged. Only for
// showing: the program goes on using the path as it was.
std::string UserPath(const std::string& path);

// The path as the standard library's file streams take it. On Windows a narrow name
// would go through the ANSI code page, which cannot spell every name (a user folder with
// letters outside it); the path carries the UTF-8 name as UTF-16 instead.
std::filesystem::path NativePath(const std::string& path);

}  // namespace vel
