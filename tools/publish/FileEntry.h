#pragma once
// How one release file is written as an entry of the UpdateFiles section:
// "<download URL>;%VELLUMARK_PATH%<path with '\' separators>;<sha256>;<size>".
// Wizards that do not check downloads read the first two pieces and ignore the rest.

#include <string>

#include "tools/publish/FileDigest.h"

namespace vel::publish {

// Why a release-relative path ('/'-separated) cannot be carried by an entry, or ""
// when it can. The INI reader and the installer would misread such a name.
std::string NameProblem(const std::string& relPath);

// The path as a URL path: every byte but unreserved characters and '/' percent-encoded.
std::string UrlPathEncode(const std::string& relPath);

// The entry's value for a file published under baseUrl (no final '/').
std::string EntryValue(const std::string& baseUrl, const std::string& relPath,
                       const FileDigest& digest);

}  // namespace vel::publish
