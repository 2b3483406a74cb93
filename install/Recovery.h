#pragma once
// What the start of `update` does about an installation run that did not end: with a
// journal, the run had begun to change the installed files but had not reached the new
// release, so the old release is put back; without one, only leftovers are removed.
// Partial downloads kept for the next run (Partials.h) stay, unless something else
// than a plain file stands under their names.
// Every step can be repeated, so an interrupted recovery is finished by the next one.

#include <string>

namespace vel {

struct RecoveryReport {
  enum class Kind {
    Nothing,     // no trace of an earlier run (a stale lock file at most)
    Cleaned,     // a run ended before it changed anything; its downloads were removed
    Completed,   // a run had installed the new release; its old files were removed
    RolledBack,  // a run was cut off while changing files; the old release is back
    Failed       // the old release could not be put back; the journal stays
  };
  Kind kind = Kind::Nothing;
  std::string reason;  // German, for a message box: what was found and done; "" for Nothing

  // Whether the installation may go on: every kind but Failed.
  explicit operator bool() const { return kind != Kind::Failed; }
};

// The German message for a journal's folder that someone else could have changed.
std::string UnsafeFolderMessage(const std::string& folder, const std::string& problem);

// Call with the installation's lock held (InstallSession). programDir ends in '/'.
// Acts on nothing unless the journal's folder is this user's alone and everything in
// it passes the undo's checks (Undo.h).
RecoveryReport RecoverInstallation(const std::string& programDir);

}  // namespace vel
