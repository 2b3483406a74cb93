#include "install/Recovery.h"

#include <algorithm>
#include <set>

#include "install/InstallPaths.h"
#include "install/Journal.h"
#include "install/Partials.h"
#include "install/StagingFolders.h"
#include "install/Undo.h"
#include "platform/PathRules.h"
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

// What a recovery refuses to act on: a folder someone else can change, or an entry in
// it that is no plain file of one name (an old file whose target the run had not
// replaced yet carries two; the journal's check tells that one from a planted link).
std::string FolderProblem(const std::string& folder, const std::vector<std::string>& traces) {
  Platform& os = platform();
  if (const FileResult own = os.CheckPrivateFolder(folder.substr(0, folder.size() - 1)); !own)
    return own.reason;
  for (const std::string& name : traces) {
    const EntryFacts facts = os.Examine(folder + name);
    if (facts.kind == EntryFacts::Kind::Missing) continue;
    // A staged link and an old link moved aside are symbolic links by design; the
    // journal's check says whether its entries are links, and nothing follows them.
    const bool linkName = EndsWith(name, ".link") || EndsWith(name, ".oldlink");
    if (linkName && facts.kind == EntryFacts::Kind::Link && facts.links == 1) continue;
    if (facts.kind != EntryFacts::Kind::File)
      return "Im Ordner steht " + name + ", das keine gewöhnliche Datei ist";
    if (facts.links != 1 && !EndsWith(name, ".old"))
      return "Die Datei " + name + " hat weitere Namen außerhalb des Ordners";
  }
  return "";
}

}  // namespace

std::string UnsafeFolderMessage(const std::string& folder, const std::string& problem) {
  return "Der Ordner " + UserPath(folder) + " für die Dateien des Updates ist nicht sicher: " + problem +
         ".\rEs wurde nichts verändert. Bitte lassen Sie den Ordner von einem Administrator "
         "prüfen und entfernen.";
}

namespace {

// Everything in the folder but the lock, the journal and the partial downloads kept for
// the next run: staged downloads, old files, a journal written beside. What cannot be
// removed stays for the next start. The number of entries removed.
std::size_t RemoveLeftovers(const std::string& folder) {
  std::size_t removed = 0;
  for (const std::string& name : platform().ListDirectory(folder)) {
    if (folder + name == LockFileIn(folder) || folder + name == JournalFile(folder) ||
        folder + name == StagingList(folder) || MovedAsideInUse(name) ||
        !PartialHash(name).empty())
      continue;
    if (platform().RemoveFile(folder + name)) ++removed;
  }
  platform().SyncDirectory(folder);
  return removed;
}

}  // namespace

RecoveryReport RecoverInstallation(const std::string& programDir) {
  Platform& os = platform();
  const std::string folder = JournalFolder(programDir);
  const std::vector<std::string> names = os.ListDirectory(folder);
  RecoveryReport report;
  std::vector<std::string> traces;
  // A partial download is no trace of an unfinished run: it waits for the next one.
  std::set<std::string> partials;
  for (const std::string& n : names) {
    if (const std::string hash = PartialHash(n); !hash.empty()) partials.insert(hash);
    else if (folder + n != LockFileIn(folder) && folder + n != StagingList(folder) &&
             !MovedAsideInUse(n))
      traces.push_back(n);
  }
  if (const std::string problem = FolderProblem(folder, traces); !problem.empty()) {
    report.kind = RecoveryReport::Kind::Failed;
    report.reason = UnsafeFolderMessage(folder, problem);
    return report;
  }
  // The staging folders on other file systems are held to the same rule.
  const std::string prefix = ProgramPrefix(programDir);
  if (const auto [unsafe, why] = UnsafeStagingFolder(folder, prefix); !unsafe.empty()) {
    report.kind = RecoveryReport::Kind::Failed;
    report.reason = UnsafeFolderMessage(unsafe, why);
    return report;
  }
  RemoveMovedAside(folder, names);
  // Whatever stands under a partial's names but a plain file of one name goes, unopened.
  PrunePartials(folder, partials);
  // Without a journal, what a run left in them is of no use to anyone.
  if (os.Examine(JournalFile(folder)).kind == EntryFacts::Kind::Missing)
    ClearStagingFolders(folder, prefix);
  if (traces.empty()) return report;

  const FileValue<std::string> text = os.ReadSmallFile(JournalFile(folder));
  if (!text) {
    const bool oldFiles = std::any_of(traces.begin(), traces.end(),
                                      [](const std::string& n) { return EndsWith(n, ".old") || EndsWith(n, ".oldlink"); });
    // What cannot be removed was reported by the start that first found it.
    if (RemoveLeftovers(folder) == 0) return report;
    if (oldFiles) {
      report.kind = RecoveryReport::Kind::Completed;
      report.reason =
          "Das letzte Update wurde vollständig installiert, aber nicht zu Ende aufgeräumt.\r"
          "Die übrig gebliebenen Sicherungen der alten Programmdateien wurden gelöscht.";
    } else {
      report.kind = RecoveryReport::Kind::Cleaned;
      report.reason =
          "Das letzte Update wurde abgebrochen, bevor Programmdateien geändert wurden.\r"
          "Die installierte Version ist unverändert; die übrig gebliebenen Dateien des "
          "Updates wurden gelöscht.";
    }
    return report;
  }

  const std::optional<Journal> journal = ParseJournal(text.value);
  report.kind = RecoveryReport::Kind::Failed;
  if (!journal) {
    report.reason = "Das letzte Update wurde unterbrochen, und sein Journal " +
                    UserPath(JournalFile(folder)) +
                    " ist unlesbar.\rDie Programmdateien wurden nicht verändert; die Sicherungen "
                    "bleiben in " + UserPath(folder) + " erhalten.";
    return report;
  }

  UndoObserver quiet;  // the message counts what was done
  const UndoOutcome undone = UndoJournal(*journal, programDir, JournalSource::FoundOnDisk, quiet);
  if (undone.kind == UndoOutcome::Kind::Refused) {
    report.reason = "Das letzte Update wurde unterbrochen, aber sein Journal " +
                    UserPath(JournalFile(folder)) + " ist nicht vertrauenswürdig: " + undone.reason +
                    ".\rEs wurde nichts verändert. Bitte lassen Sie das Programmverzeichnis von "
                    "einem Administrator prüfen.";
    return report;
  }
  if (undone.kind == UndoOutcome::Kind::Incomplete) {
    report.reason = "Das letzte Update wurde unterbrochen und konnte nicht rückgängig "
                    "gemacht werden.\r" + undone.reason + ".\rDie Sicherungen bleiben in " +
                    UserPath(folder) + " erhalten; beim nächsten Start wird es erneut versucht.";
    return report;
  }
  // The old release on disk first; then the leftovers, and only then the journal that
  // restores it: a recovery cut off in between is finished, not misread, by the next.
  // The journal's folder and the staging folders it names on other file systems, as far
  // as they are there (the check above found them private).
  std::vector<std::string> staging{folder};
  for (const JournalEntry& e : journal->entries)
    if (!e.staging.empty() && std::find(staging.begin(), staging.end(), e.staging) == staging.end() &&
        os.Examine(e.staging.substr(0, e.staging.size() - 1)).kind == EntryFacts::Kind::Directory)
      staging.push_back(e.staging);
  if (!journal->entries.empty() && !os.SyncFileSystems(staging)) {
    report.reason = "Das letzte Update wurde unterbrochen. Die bisherige Version wurde "
                    "wiederhergestellt, konnte aber nicht dauerhaft gespeichert werden.\r"
                    "Beim nächsten Start wird es erneut versucht.";
    return report;
  }
  for (const std::string& at : staging) RemoveLeftovers(at);
  for (std::size_t i = 1; i < staging.size(); ++i)
    os.RemoveEmptyDirectory(staging[i].substr(0, staging[i].size() - 1));
  ClearStagingFolders(folder, prefix);
  if (const FileResult r = RemoveJournal(folder); !r) {
    report.reason = "Das letzte Update wurde unterbrochen. Die bisherige Version wurde "
                    "wiederhergestellt, aber das Journal " + UserPath(JournalFile(folder)) +
                    " lässt sich nicht entfernen: " + r.reason + ".";
    return report;
  }
  report.kind = RecoveryReport::Kind::RolledBack;
  report.reason = "Das letzte Update wurde unterbrochen, bevor es abgeschlossen war.\r"
                  "Die bisherige Version wurde wiederhergestellt (" + Files(undone.restored) +
                  " zurückgelegt, " + Files(undone.removed) +
                  " des Updates entfernt); die übrig gebliebenen Dateien des Updates wurden "
                  "gelöscht.";
  return report;
}

}  // namespace vel
