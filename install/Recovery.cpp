#include "install/Recovery.h"

#include <algorithm>
#include <cerrno>

#include "install/Journal.h"
#include "platform/Platform.h"

namespace vel {

namespace {

std::string Files(std::size_t n) { return std::to_string(n) + (n == 1 ? " Datei" : " Dateien"); }

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// An old file the system still held in use when the run ended was moved aside
// (Platform::RemoveFile); it is no trace of an unfinished run, only waits for its removal.
bool MovedAsideInUse(const std::string& name) { return EndsWith(name, kInUseSuffix); }

void RemoveMovedAside(const std::string& folder, const std::vector<std::string>& names) {
  // Deleted only: moving a file that is still in use aside once more would gain nothing.
  for (const std::string& name : names)
    if (MovedAsideInUse(name)) platform().DeleteFile(folder + name);
}

// Everything in the folder but the lock: staged downloads, old files, a journal written
// beside. Failures are left for the next start.
void RemoveLeftovers(const std::string& folder) {
  for (const std::string& name : platform().ListDirectory(folder))
    if (folder + name != LockFileIn(folder) && !MovedAsideInUse(name))
      platform().RemoveFile(folder + name);
  platform().SyncDirectory(folder);
}

}  // namespace

RecoveryReport RecoverInstallation(const std::string& programDir) {
  Platform& os = platform();
  const std::string folder = JournalFolder(programDir);
  const std::vector<std::string> names = os.ListDirectory(folder);
  RecoveryReport report;
  RemoveMovedAside(folder, names);
  const bool traces = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
    return folder + n != LockFileIn(folder) && !MovedAsideInUse(n);
  });
  if (!traces) return report;

  const std::optional<std::string> text = os.ReadSmallFile(JournalFile(folder));
  if (!text) {
    const bool oldFiles = std::any_of(names.begin(), names.end(),
                                      [](const std::string& n) { return EndsWith(n, ".old"); });
    RemoveLeftovers(folder);
    if (oldFiles) {
      report.kind = RecoveryReport::Kind::Completed;
      report.message =
          "Das letzte Update wurde vollständig installiert, aber nicht zu Ende aufgeräumt.\r"
          "Die übrig gebliebenen Sicherungen der alten Programmdateien wurden gelöscht.";
    } else {
      report.kind = RecoveryReport::Kind::Cleaned;
      report.message =
          "Das letzte Update wurde abgebrochen, bevor Programmdateien geändert wurden.\r"
          "Die installierte Version ist unverändert; die übrig gebliebenen Dateien des "
          "Updates wurden gelöscht.";
    }
    return report;
  }

  const std::optional<Journal> journal = ParseJournal(*text);
  report.kind = RecoveryReport::Kind::Failed;
  if (!journal) {
    report.message = "Das letzte Update wurde unterbrochen, und sein Journal " +
                     JournalFile(folder) +
                     " ist unlesbar.\rDie Programmdateien wurden nicht verändert; die Sicherungen "
                     "bleiben in " + folder + " erhalten.";
    return report;
  }

  std::size_t restored = 0;
  std::size_t removed = 0;
  std::vector<std::string> targets;
  for (const JournalEntry& e : journal->entries) {
    targets.push_back(e.target);
    if (e.existed) {
      const std::string old = MovedOld(folder, e.n);
      if (!os.FileExists(old)) continue;  // never moved aside, or already back
      if (const FileResult r = os.RenameFile(old, e.target); !r) {
        report.message = "Das letzte Update wurde unterbrochen und konnte nicht rückgängig "
                         "gemacht werden.\rKonnte Datei " + e.target +
                         " nicht wiederherstellen: " + r.reason +
                         ".\rDie Sicherungen bleiben in " + folder +
                         " erhalten; beim nächsten Start wird es erneut versucht.";
        return report;
      }
      ++restored;
    } else if (!os.FileExists(StagedNew(folder, e.n)) && os.FileExists(e.target)) {
      // Its download is gone from the folder because it was moved in: this run added it.
      if (const FileResult r = os.RemoveFile(e.target); !r && r.error != ENOENT) {
        report.message = "Das letzte Update wurde unterbrochen und konnte nicht rückgängig "
                         "gemacht werden.\rKonnte Datei " + e.target + " nicht entfernen: " +
                         r.reason + ".\rBeim nächsten Start wird es erneut versucht.";
        return report;
      }
      ++removed;
    }
  }
  for (auto dir = journal->folders.rbegin(); dir != journal->folders.rend(); ++dir)
    os.RemoveEmptyDirectory(*dir);
  // The old release on disk first; only then may the journal that restores it go.
  if (!targets.empty() && !os.SyncFileSystems({folder})) {
    report.message = "Das letzte Update wurde unterbrochen. Die bisherige Version wurde "
                     "wiederhergestellt, konnte aber nicht dauerhaft gespeichert werden.\r"
                     "Beim nächsten Start wird es erneut versucht.";
    return report;
  }
  if (const FileResult r = RemoveJournal(folder); !r) {
    report.message = "Das letzte Update wurde unterbrochen. Die bisherige Version wurde "
                     "wiederhergestellt, aber das Journal " + JournalFile(folder) +
                     " lässt sich nicht entfernen: " + r.reason + ".";
    return report;
  }
  RemoveLeftovers(folder);
  report.kind = RecoveryReport::Kind::RolledBack;
  report.message = "Das letzte Update wurde unterbrochen, bevor es abgeschlossen war.\r"
                   "Die bisherige Version wurde wiederhergestellt (" + Files(restored) +
                   " zurückgelegt, " + Files(removed) +
                   " des Updates entfernt); die übrig gebliebenen Dateien des Updates wurden "
                   "gelöscht.";
  return report;
}

}  // namespace vel
