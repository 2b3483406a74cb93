#pragma once
// How one release file is written as an entry of the UpdateFiles section:
// "<download URL>;%VELLUMARK_PATH%<path with '\' separators>;<sha256>;<size>".
// Wizards that do not check downloads read the first two pieces and ignore the rest.

#include <string>

#include "platform/Outcome.h"
#include "tools/publish/FileDigest.h"

namespace vel::publish {

// What in a release-relative path ('/'-separated) an entry cannot carry: the INI reader
// and the installer would misread such a name.
enum class NameProblem {
  None,
  ControlCharacter,  // a line break would end the entry's line
  Semicolon,         // separates the download address from the target
  Backslash,         // the folder separator of the update information
  Colon,             // the installer reads it as the end of a drive or folder part
  Placeholder,       // would form %VELLUMARK_PATH%
  TrailingBlank,     // dropped by the INI reader
};

// kind and reason when the path cannot be carried by an entry.
Outcome<NameProblem> CheckEntryName(const std::string& relPath);

// The path as a URL path: every byte but unreserved characters and '/' percent-encoded.
std::string UrlPathEncode(const std::string& relPath);

// The entry's value for a file published under baseUrl (no final '/').
std::string EntryValue(const std::string& baseUrl, const std::string& relPath,
                       const FileDigest& digest);
// The entry's value for the file relPath downloaded from url.
std::string EntryValueAt(const std::string& url, const std::string& relPath, const FileDigest& digest);

}  // namespace vel::publish
