#pragma once
// Undoing a journal: the one way back to the old release, for a run that fails and for
// the start that finds a run cut off. Added files go, old files come back from their
// second names in the journal's folder, folders the run made go when empty. Nothing is
// touched before every name in the journal passed the checks, and nothing outside the
// program folder is reached, whatever links someone planted or swapped in: every
// operation goes through the platform's no-follow paths.

#include <cstddef>
#include <string>

#include "install/Journal.h"
#include "platform/Outcome.h"

namespace vel {

// Word of each step, for a log or a count.
class UndoObserver {
 public:
  virtual ~UndoObserver() = default;
  virtual void Removing(const JournalEntry& entry) { (void)entry; }
  virtual void RemoveFailed(const JournalEntry& entry, const std::string& reason) {
    (void)entry, (void)reason;
  }
  // For every entry whose target existed before the run, before it is looked at.
  virtual void Restoring(const JournalEntry& entry) { (void)entry; }
  virtual void RestoreFailed(const JournalEntry& entry, const std::string& backup,
                             const std::string& reason) {
    (void)entry, (void)backup, (void)reason;
  }
  virtual void RemovedFolder(const std::string& dir) { (void)dir; }
};

// Whose journal it is. A run undoing its own (held in memory) goes as far as it can
// and leaves what it cannot reach for the next start; a journal found on disk may have
// been written by anyone, so one name that fails the checks refuses all of it.
enum class JournalSource { ThisRun, FoundOnDisk };

struct UndoOutcome {
  enum class Kind {
    Done,        // the old release is in place
    Refused,     // the journal failed the checks; nothing was changed
    Incomplete   // some step failed; what is left stays for the next start
  };
  Kind kind = Kind::Done;
  std::string reason;  // German: what was found (Refused), the first failure (Incomplete)
  std::size_t restored = 0;  // old files put back under their names
  std::size_t removed = 0;   // added files removed

  explicit operator bool() const { return kind == Kind::Done; }
};

// What keeps a journal from being acted on.
enum class JournalFault {
  None,
  OutsideProgram,  // a target or folder outside the program folder
  RepeatedEntry,   // an entry number 0 or given twice
  ThroughLink,     // a target or folder reached through a symbolic link (found on disk)
  NoFile,          // something other than a file stands at a target (found on disk)
  StagedFile       // a file of the journal's folder is no plain file of one name
};
using JournalCheck = Outcome<JournalFault>;

// Whether journal may be undone in the program folder programDir; the reason in German.
// Targets and folders must lie inside the program folder by the run's own rules, each
// entry number appear once, the files in the journal's folder be plain files of one
// name (or symbolic links where the entry says its new or old content is one) (an old file also has its target's name while the run had not replaced it yet);
// a journal found on disk must reach no target through a link.
JournalCheck CheckJournal(const Journal& journal, const std::string& programDir,
                          JournalSource source);

// Undoes journal in the installation of programDir. Does not flush and leaves the
// journal file itself to the caller.
UndoOutcome UndoJournal(const Journal& journal, const std::string& programDir,
                        JournalSource source, UndoObserver& observer);

}  // namespace vel
