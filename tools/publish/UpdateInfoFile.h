#pragma once
// The update-information file: an INI text with sections General and UpdateFiles (and
// UpdatePatches when the release has patches or compressed copies, UpdateLinks when it
// has symbolic links), written so that the
// updater's profile-string reader gives back exactly these values.

#include <string>
#include <utility>
#include <vector>

namespace vel::publish {

struct UpdateInformation {
  std::string currentVersion;
  std::string info;           // one line; "#NL#" marks line breaks
  std::string updateWebsite;  // empty: the files are installed automatically
  std::string expires;        // empty: never; else when signed information stops counting
  std::vector<std::string> files;  // entry values, numbered 1..n in this order
  // Per entry of files (same index, or shorter): the UpdatePatches value of that entry,
  // empty for none. The section follows UpdateFiles, so a signature covers it, and it is
  // left out when no entry has one, so that such a release reads as it always did.
  std::vector<std::string> patches;
  // Symbolic links as (path relative to the program folder, '/'-separated; content).
  // Section UpdateLinks follows the others, so a signature covers it, and is left out
  // when there is none; wizards before it never read it.
  std::vector<std::pair<std::string, std::string>> links;
};

// The reader returns at most this many characters of a value.
constexpr std::size_t kMaxValueLength = 2047;
// The reader lists at most this many characters of a section's key names,
// each with its terminator, plus the list's final terminator.
constexpr std::size_t kMaxKeyListLength = 16384;

// The file's text, lines ending in "\n". Throws std::runtime_error when a value or
// the number of entries is beyond what the reader takes in.
std::string FormatUpdateInformation(const UpdateInformation& information);

}  // namespace vel::publish
