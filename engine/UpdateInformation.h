#pragma once
// Reading the update-information file: the list of files and their target paths.

#include <string>

#include "engine/IniFile.h"
#include "engine/UpdateTypes.h"
#include "platform/Outcome.h"

namespace vel {

// Why a file list must not be offered at all.
enum class FileListProblem {
  None,
  TooLong,        // more keys than the key list carries
  // Signed information only: what the reading would pass over or take in part.
  Repeated,       // a second UpdateFiles section
  StrayLine,      // a line of the section that is no entry
  DuplicateKey,
  NoTarget,       // an entry with fewer than two pieces
  Unchecked,      // an entry without size and hash
  BadHash,        // a hash piece that is not 64 hex digits
  BadSize,        // a size piece that is not a decimal byte count
  // Any information:
  BadPatch,       // a line of section UpdatePatches that cannot be used as it stands
  BadLink,        // a line of section UpdateLinks that cannot be used as it stands
};

// kind and reason (German) when the list is refused; then files is empty.
struct FileEntries : Outcome<FileListProblem> {
  TUpdateFiles files;
};

// The entries of section UpdateFiles in key order. A value is
// "URL;target[;sha256[;size[;ignored...]]]"; a value with fewer than two ";"-separated
// pieces is skipped, as wizards without the checks skip it. An empty hash or size piece
// means not listed; so does, in unsigned information, a third piece that is not 64 hex
// digits or a fourth that is not a decimal byte count (servers in the field write other
// things there, a date, which wizards in the field ignore). A section with more keys
// than the key list carries is an error. Values are text as ServerTextToUtf8 reads it:
// a URL or target that is not UTF-8 is Windows-1252.
// Signed information is taken whole or not at all, so that a release cannot arrive in
// part: then every entry must list a valid size and hash, and an entry that would be skipped
// (fewer than two pieces), a key named twice (only its first value would be read), a
// line of the section that is no entry, or a second UpdateFiles section is an error.
//
// Section UpdatePatches (wizards before it never look at it; inside the signed bytes when
// the answer is signed) lists smaller ways to an entry's file:
//   <key of the entry in UpdateFiles>=<URL>;<base sha256>;<patch size>;<patch sha256>[;...]
// one group of four pieces per patch, several groups for several older releases, an
// empty base for the whole file compressed. They are attached to the entry's Patches.
// A key that names no entry that lists size and hash, a key named twice, a group that is
// not four pieces, an empty URL, a piece that is not a hash or a size (or a size of 0), a
// base that is the entry's own hash, or a value as long as the reading returns (it may
// have been cut) refuses the answer (BadPatch), signed or not: the vendor's tool writes
// them, and a list that is wrong in part is not guessed at. Signed information also
// refuses a second UpdatePatches section, a line of it that is no entry, and more keys
// than the key list carries.
//
// Section UpdateLinks (read by no wizard before it either, after UpdatePatches and so
// inside the signed bytes) lists symbolic links the release holds:
//   <path relative to the program folder, '/' between names>=<content of the link>
// Each becomes an entry after those of UpdateFiles, with FileName "%VELLUMARK_PATH%" +
// path, no URL, and LinkContent. A path must be relative, without an empty, "." or ".."
// name, a "\", a control character, and not lie in the journal's folder; the content
// relative, without "\" or a control character, and, taken from the link's own folder,
// name something inside the program folder (not the folder itself, not the journal's
// folder). A path named twice or also named by an entry of UpdateFiles, a value as long
// as the reading returns, or anything else refuses the answer (BadLink), signed or not;
// signed information also refuses a second section, a stray line and a cut key list.
FileEntries ReadUpdateFileEntries(const IniFile& ini, bool signedInformation = false);

// Everything of a path up to and including its last "/"; "" without one. Of the program
// file, this is the directory the update installs into.
std::string DirectoryPart(const std::string& path);

// "%VELLUMARK_PATH%" (exact case) replaced by programDir, and every "\" of the rest
// turned into "/" (the server writes Windows paths).
std::string ExpandTargetPath(const std::string& fileName, const std::string& programDir);

}  // namespace vel
