#pragma once
// Reading the update-information file: the list of files and their target paths.

#include <string>

#include "engine/IniFile.h"
#include "engine/UpdateTypes.h"

namespace vel {

// The entries of section UpdateFiles in key order. A value is "URL;target[;ignored...]";
// a value with fewer than two ";"-separated pieces is skipped.
TUpdateFiles ReadUpdateFileEntries(const IniFile& ini);

// Everything of a path up to and including its last "/"; "" without one. Of the program
// file, this is the directory the update installs into.
std::string DirectoryPart(const std::string& path);

// "%VELLUMARK_PATH%" (exact case) replaced by programDir, and every "\" of the rest
// turned into "/" (the server writes Windows paths).
std::string ExpandTargetPath(const std::string& fileName, const std::string& programDir);

}  // namespace vel
