#pragma once
// The installation's journal: a hidden folder inside the program folder (so on its file
// system) that holds the lock, the downloads staged for installation, the old files
// moved aside, and while the installed files are being changed, the journal file that
// says what to undo. Its presence means: the old release is not complete in place.
// A target on another file system mounted below the program folder is staged in a
// folder of the same name at the top of that file system (InstallPaths.h), so that its
// renames stay renames; the journal names that folder for the target.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace vel {

inline constexpr char kJournalFolderName[] = ".vellumark-update";

// The folder for the program folder dir (which ends in '/'), with a trailing '/'.
std::string JournalFolder(const std::string& programDir);
std::string JournalFile(const std::string& folder);
std::string LockFileIn(const std::string& folder);
// Where entry n (counted from 1) keeps its new content and its old file.
std::string StagedNew(const std::string& folder, std::size_t n);
std::string MovedOld(const std::string& folder, std::size_t n);
// Where entry n's patch waits to be applied (it then makes StagedNew).
std::string StagedPatch(const std::string& folder, std::size_t n);
// The same for an entry that is a symbolic link: its new link, and an old link moved
// aside. Symbolic links by design, under names no file of the folder takes.
std::string StagedLink(const std::string& folder, std::size_t n);
std::string MovedOldLink(const std::string& folder, std::size_t n);

struct JournalEntry {
  std::size_t n = 0;       // the entry's number, from 1
  bool existed = false;    // the target was there before the run (and moves to MovedOld)
  std::uint32_t mode = 0;  // its permission bits then
  std::string target;      // resolved path
  // The folder (ending in '/') holding its staged and old file when it is not the
  // journal's own folder; "" for the journal's folder.
  std::string staging;
  bool link = false;     // the new content is a symbolic link (StagedLink)
  bool oldLink = false;  // what existed was a symbolic link (MovedOldLink)
};

// Where entry keeps its staged and old file: its staging folder, else folder.
std::string EntryFolder(const JournalEntry& entry, const std::string& folder);
// The names there of entry's new content and of its old one, by their kind.
std::string StagedFor(const JournalEntry& entry, const std::string& folder);
std::string MovedFor(const JournalEntry& entry, const std::string& folder);

struct Journal {
  std::string phase;                 // the phase that comes next: "delete", "copy"
  std::vector<std::string> folders;  // folders the run may create, each after its parent
  std::vector<JournalEntry> entries;
};

std::string FormatJournal(const Journal& journal);
// Nothing when the text is not a complete journal.
std::optional<Journal> ParseJournal(const std::string& text);

// Replaces the folder's journal by journal, durably: written beside, flushed, renamed
// over, and the rename flushed. On failure the previous journal (or none) stays.
FileResult WriteJournal(const std::string& folder, const Journal& journal);
// Removes the journal and makes that durable.
FileResult RemoveJournal(const std::string& folder);

}  // namespace vel
