#include "install/Undo.h"

#include <cerrno>
#include <set>
#include <utility>

#include "install/InstallPaths.h"
#include "platform/PathRules.h"
#include "platform/Platform.h"

namespace vel {

namespace {

using Kind = EntryFacts::Kind;

bool Reachable(Kind kind) { return kind != Kind::Link && kind != Kind::Unreachable; }

JournalCheck Refuse(JournalFault fault, std::string reason) {
  return JournalCheck::Failed(fault, std::move(reason));
}

// Whether the files the journal's folder keeps for entry are the run's own. They may
// have other names by now (a folder of the program moved away with the old file's
// first name in it); only files found on disk must have none.
JournalCheck CheckStaged(const JournalEntry& entry, const std::string& folder, bool strict) {
  Platform& os = platform();
  const std::string old = MovedFor(entry, folder);
  const EntryFacts backup = os.Examine(old);
  if (backup.kind != Kind::Missing) {
    // An old symbolic link is moved aside as it is, never followed.
    if (backup.kind != (entry.oldLink ? Kind::Link : Kind::File))
      return Refuse(JournalFault::StagedFile,
                    "An Stelle der Sicherung " + UserPath(old) + " steht keine gewöhnliche Datei");
    // While the run had not replaced it, the old file also carries its own name.
    const bool ownSecondName =
        entry.existed && backup.links == 2 && SameFile(backup, os.Examine(entry.target));
    if (strict && backup.links != 1 && !ownSecondName)
      return Refuse(JournalFault::StagedFile,
                    "Die Sicherung " + UserPath(old) + " hat weitere Namen außerhalb des Update-Ordners");
  }
  const std::string staged = StagedFor(entry, folder);
  const EntryFacts download = os.Examine(staged);
  if (download.kind != Kind::Missing &&
      (download.kind != (entry.link ? Kind::Link : Kind::File) || (strict && download.links != 1)))
    return Refuse(JournalFault::StagedFile, "An Stelle der heruntergeladenen Datei " + UserPath(staged) +
                                                " steht keine gewöhnliche Datei");
  return {};
}

}  // namespace

JournalCheck CheckJournal(const Journal& journal, const std::string& programDir,
                          JournalSource source) {
  Platform& os = platform();
  const std::string prefix = ProgramPrefix(programDir);
  const std::string folder = JournalFolder(programDir);
  const bool strict = source == JournalSource::FoundOnDisk;
  std::set<std::size_t> numbers;
  for (const JournalEntry& e : journal.entries) {
    if (!InsideProgram(e.target, prefix))
      return Refuse(JournalFault::OutsideProgram,
                    "Das Journal nennt eine Datei außerhalb des Programmverzeichnisses: " + UserPath(e.target));
    if (e.n == 0 || !numbers.insert(e.n).second)
      return Refuse(JournalFault::RepeatedEntry,
                    "Das Journal nennt den Eintrag " + std::to_string(e.n) + " mehrfach");
    const EntryFacts target = os.Examine(e.target);
    // A link the journal names as old or new content is the target itself; the undo
    // renames and removes it without following it.
    const bool linkHere = (e.link || e.oldLink) && target.kind == Kind::Link;
    if (strict && !Reachable(target.kind) && !linkHere)
      return Refuse(JournalFault::ThroughLink,
                    "Das Journal nennt eine Datei, die über eine symbolische Verknüpfung erreicht "
                    "wird: " + UserPath(e.target));
    if (strict && (target.kind == Kind::Directory || target.kind == Kind::Other))
      return Refuse(JournalFault::NoFile,
                    "Das Journal nennt eine Datei, an deren Stelle etwas anderes steht: " + UserPath(e.target));
    if (!e.staging.empty()) {
      // Another staging folder is the run's as the journal's folder is: named by the
      // run's rule, and on disk this user's alone.
      if (!StagingFolderFits(e.staging, e.target, prefix))
        return Refuse(JournalFault::OutsideProgram,
                      "Das Journal nennt einen Ordner für die Dateien des Updates, der nicht "
                      "dafür vorgesehen ist: " + UserPath(e.staging));
      const std::string dir = e.staging.substr(0, e.staging.size() - 1);
      if (strict && os.Examine(dir).kind != Kind::Missing)
        if (const FileResult own = os.CheckPrivateFolder(dir); !own)
          return Refuse(JournalFault::StagedFile,
                        "Der Ordner " + UserPath(e.staging) + " ist nicht sicher: " + own.reason);
    }
    if (JournalCheck staged = CheckStaged(e, folder, strict); !staged) return staged;
  }
  for (const std::string& dir : journal.folders) {
    if (!InsideProgram(dir, prefix))
      return Refuse(JournalFault::OutsideProgram,
                    "Das Journal nennt einen Ordner außerhalb des Programmverzeichnisses: " + UserPath(dir));
    if (strict && !Reachable(os.Examine(dir).kind))
      return Refuse(JournalFault::ThroughLink,
                    "Das Journal nennt einen Ordner, der über eine symbolische Verknüpfung "
                    "erreicht wird: " + UserPath(dir));
  }
  return {};
}

UndoOutcome UndoJournal(const Journal& journal, const std::string& programDir,
                        JournalSource source, UndoObserver& observer) {
  UndoOutcome outcome;
  if (JournalCheck checked = CheckJournal(journal, programDir, source); !checked) {
    outcome.kind = UndoOutcome::Kind::Refused;
    outcome.reason = std::move(checked.reason);
    return outcome;
  }
  Platform& os = platform();
  const std::string folder = JournalFolder(programDir);
  const auto failed = [&](const std::string& reason) {
    if (outcome.kind == UndoOutcome::Kind::Done) {
      outcome.kind = UndoOutcome::Kind::Incomplete;
      outcome.reason = reason;
    }
  };

  // Added files first: a file the run added is known by its download having moved in.
  for (const JournalEntry& e : journal.entries) {
    if (e.existed || os.Examine(StagedFor(e, folder)).kind != Kind::Missing) continue;
    const Kind target = os.Examine(e.target).kind;
    if (target == Kind::Missing) continue;
    observer.Removing(e);
    const FileResult removed = os.RemoveFile(e.target);
    if (removed || removed.kind == ENOENT) {
      ++outcome.removed;
      continue;
    }
    observer.RemoveFailed(e, removed.reason);
    failed("Konnte Datei " + UserPath(e.target) + " nicht entfernen: " + removed.reason);
  }

  // Old files come back by one rename over whatever has their name now, so the name is
  // never empty on the way.
  for (const JournalEntry& e : journal.entries) {
    if (!e.existed) continue;
    observer.Restoring(e);
    const std::string old = MovedFor(e, folder);
    const EntryFacts backup = os.Examine(old);
    // Its staging folder is made before the journal names it, and stays while the journal
    // does: gone, it was on a file system no longer mounted, and so may be the backup.
    if (!e.staging.empty() &&
        os.Examine(e.staging.substr(0, e.staging.size() - 1)).kind == Kind::Missing) {
      failed("Der Ordner " + UserPath(e.staging) + " mit der Sicherung von " +
             UserPath(e.target) + " fehlt");
      continue;
    }
    if (backup.kind == Kind::Missing) continue;  // never taken out, or back already
    if (SameFile(backup, os.Examine(e.target))) {
      // Still in place under its name: only the second name goes.
      os.RemoveFile(old);
      continue;
    }
    const FileResult restored = os.RenameFile(old, e.target);
    if (restored) {
      ++outcome.restored;
      continue;
    }
    observer.RestoreFailed(e, old, restored.reason);
    failed("Konnte Datei " + UserPath(e.target) + " nicht wiederherstellen: " + restored.reason);
  }

  for (auto dir = journal.folders.rbegin(); dir != journal.folders.rend(); ++dir)
    if (os.RemoveEmptyDirectory(*dir)) observer.RemovedFolder(*dir);
  return outcome;
}

}  // namespace vel
