#include "install/InstallRun.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <utility>

#include "install/InstallMode.h"
#include "install/InstallPaths.h"
#include "install/Partials.h"
#include "install/Undo.h"
#include "platform/PathRules.h"
#include "platform/Platform.h"

namespace vel {

namespace {

const char kFailedLine[] =
    "Leider ist während dem Update ein Fehler aufgetreten. Das Update konnte NICHT "
    "durchgeführt werden.";

// Room left for the journal and the file system's own bookkeeping.
constexpr std::uint64_t kSpaceReserve = 1u << 20;

std::string MessageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unbekannter Fehler";
  }
}

// "1,5 MB" and the like, as a German user reads amounts.
std::string Amount(std::uint64_t bytes) {
  const char* units[] = {"Bytes", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(bytes), units[0]);
  else
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  std::string s = text;
  if (const std::size_t dot = s.find('.'); dot != std::string::npos) s[dot] = ',';
  return s;
}

// A staged or old file, or a link (FileExists would follow it).
bool Present(const std::string& path) {
  return platform().FileExists(path) || platform().Examine(path).kind == EntryFacts::Kind::Link;
}

// While it lives, a request to end the process waits for the run's end.
class TerminationHold {
 public:
  TerminationHold() { platform().HoldTermination(true); }
  ~TerminationHold() { platform().HoldTermination(false); }
  TerminationHold(const TerminationHold&) = delete;
  TerminationHold& operator=(const TerminationHold&) = delete;
};

}  // namespace

InstallRun::InstallRun(InstallHost& host, TUpdateFiles& files, std::string programDir)
    : host_(host),
      files_(files),
      programDir_(std::move(programDir)),
      folder_(JournalFolder(programDir_)),
      http(ProductHttpOptions(HttpUse::Download)) {
  http.onWorkBegin = [this](std::int64_t announced) { AnswerBegun(announced); };
  http.onWork = [this](std::int64_t received) { BodyReceived(received); };
}

// The logs name FileName as listed; the file system is given the checked path, so what
// is touched is exactly what was found to lie inside the program directory.
std::string InstallRun::Target(std::size_t i) const {
  return i < journal_.entries.size() ? journal_.entries[i].target : files_[i].FileName;
}

std::string InstallRun::StagingOf(std::size_t i) const {
  return i < journal_.entries.size() ? EntryFolder(journal_.entries[i], folder_) : folder_;
}

std::vector<std::string> InstallRun::AllStaging() const {
  std::vector<std::string> all{folder_};
  all.insert(all.end(), staging_.folders().begin(), staging_.folders().end());
  return all;
}

void InstallRun::InstallUpdate() {
  journal_ = Journal{};
  staging_.Close(false);
  keptBackups_.clear();
  journalWritten_ = keepJournal_ = committed_ = false;
  madeFolders_.clear();
  leftovers_.clear();
  staged_.clear();
  plan_ = DownloadPlan{};
  fellBack_.clear();
  travelBytes_ = TravelBytes();
  downloadedBytes_ = 0;

  // Nothing to install is no success either.
  if (files_.empty()) {
    host_.AddLog("Es sind keine Dateien zum Download verfügbar.");
    host_.RunEnded(RunEnd::Failed);
    return;
  }

  // One bad target refuses the whole update before anything is fetched or touched.
  std::vector<CheckedTarget> targets = CheckTargets(files_, programDir_);
  bool refused = false;
  for (const CheckedTarget& target : targets) {
    if (target) continue;
    host_.AddLog(target.reason);
    refused = true;
  }
  if (refused) {
    EndFailed();
    return;
  }
  for (std::size_t i = 0; i < files_.size(); ++i)
    journal_.entries.push_back(JournalEntry{i + 1, false, 0, std::move(targets[i].path),
                                            std::move(targets[i].staging)});

  TerminationHold hold;
  PhaseOutcome outcome;
  try {
    CheckInstalled();
    if (plan_.unchanged == files_.size()) {
      // Every file is the listed one already: the update is installed, nothing moves.
      host_.AddLog("Alle Dateien sind bereits aktuell. Es muss nichts installiert werden.");
      outcome = LeaveDownloads();
    } else {
      for (auto phase : {&InstallRun::Prepare, &InstallRun::StageLinks, &InstallRun::DownloadAll,
                         &InstallRun::LeaveDownloads, &InstallRun::BackupOldFiles,
                         &InstallRun::DeleteOldFiles, &InstallRun::CopyNewFiles,
                         &InstallRun::Commit}) {
        outcome = (this->*phase)();
        if (!outcome.ok) break;
      }
    }
  } catch (...) {
    host_.AddLog("Update fehlgeschlagen. Fehler: " + MessageOf(std::current_exception()));
    outcome.ok = false;
  }
  if (!outcome.ok) {
    try {
      Rollback();
    } catch (...) {
      // The journal stays: the next start finishes what this rollback could not.
      try {
        host_.AddLog("Rollback abgebrochen: " + MessageOf(std::current_exception()));
        EndFailed();
      } catch (...) {
      }
    }
    return;
  }

  DeleteTempFilesLater();
  Report(RunPhase::Wait);
  platform().Sleep(2000);
  host_.RunEnded(RunEnd::Succeeded);
  FinishCleanup();
}

// The journal's folder and the other staging folders exist and are private, and the
// downloads fit on the file system of each.
InstallRun::PhaseOutcome InstallRun::Prepare() {
  Platform& os = platform();
  // The folder is normally there since the lock was taken in it.
  const std::string folder = folder_.substr(0, folder_.size() - 1);
  if (os.Examine(folder).kind == EntryFacts::Kind::Missing) {
    if (const FileResult made = os.MakeDirectory(folder); !made) {
      Fail("Update fehlgeschlagen. Konnte Verzeichnis " + UserPath(folder_) + " nicht erstellen", made.reason);
      return {false, false};
    }
  }
  // Whoever else could change it could swap what is installed, or steer where it goes.
  if (const FileResult own = os.CheckPrivateFolder(folder); !own) {
    Fail("Update fehlgeschlagen. Der Ordner " + UserPath(folder_) + " ist nicht sicher", own.reason);
    return {false, false};
  }
  if (const StagingFolders::Problem opened = staging_.Open(Changing(), folder_); !opened) {
    Fail(opened.kind == StagingFolders::Fault::NotMade
             ? "Update fehlgeschlagen. Konnte Verzeichnis " + UserPath(opened.folder) +
                   " nicht erstellen"
             : "Update fehlgeschlagen. Der Ordner " + UserPath(opened.folder) + " ist nicht sicher",
         opened.reason);
    return {false, false};
  }
  // What this run writes: whole files, and for a patched file its patch and the result;
  // nothing for a file already up to date. Each on the file system it is staged on.
  std::vector<std::pair<std::string, std::uint64_t>> needed;
  for (const std::string& staging : AllStaging()) needed.emplace_back(staging, kSpaceReserve);
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const rUpdateFiles& file = files_[i];
    if (Unchanged(i)) continue;
    if (!file.LinkContent.empty()) continue;  // a link takes no room to speak of
    if (!file.Size) return {};  // unknown sizes: the downloads find out themselves
    const auto at = std::find_if(needed.begin(), needed.end(),
                                 [&](const auto& n) { return n.first == StagingOf(i); });
    if (at == needed.end()) continue;  // every staging folder was opened above
    at->second += *file.Size;
    if (Patched(i)) at->second += PatchOf(i).Size;
  }
  for (const auto& [staging, bytes] : needed) {
    const std::optional<std::uint64_t> free = os.FreeSpace(staging);
    if (!free || *free >= bytes) continue;
    // The journal's folder stands for the program folder; another one for its file
    // system's top folder.
    const std::string where =
        staging == folder_
            ? programDir_
            : staging.substr(0, staging.size() - std::string(kJournalFolderName).size() - 1);
    host_.AddLog("Update fehlgeschlagen. Nicht genug freier Speicherplatz in " + UserPath(where) +
                 ": es fehlen " + Amount(bytes - *free) + ".");
    return {false, false};
  }
  return {};
}

// Nothing is copied: the old files will move aside by rename. What is prepared here is
// what a crash from now on needs: every new file complete with its final permission bits
// and on disk, and a durable journal naming every target before the first one changes.
InstallRun::PhaseOutcome InstallRun::BackupOldFiles() {
  host_.AddLog("Alte Programmdateien sichern (für eventuelles Rollback).");
  Platform& os = platform();
  journal_.phase.clear();
  journal_.folders.clear();
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (Unchanged(i)) continue;
    CheckInterrupt();
    Report(RunPhase::Backup, i + 1);
    rUpdateFiles& file = files_[i];
    JournalEntry& entry = journal_.entries[i];
    const std::string& target = entry.target;
    const EntryFacts found = os.Examine(target);
    if (found.kind == EntryFacts::Kind::File) {
      entry.existed = true;
      entry.mode = found.mode;
    } else if (found.kind == EntryFacts::Kind::Link) {
      // A link is moved aside as it is and replaced, never followed.
      entry.existed = entry.oldLink = true;
    } else if (found.kind != EntryFacts::Kind::Missing) {
      // A folder, a link swapped in since the check, or something else that is no file:
      // nothing may be written through it, and renaming over it would fail late.
      Fail("Update fehlgeschlagen. Konnte Datei " + UserPath(file.FileName) + " nicht für Rollback sichern.",
           found.kind == EntryFacts::Kind::Unreachable ? found.reason
           : found.kind == EntryFacts::Kind::Link      ? os.ErrorText(ELOOP)
                                                       : os.ErrorText(EISDIR));
      return {false, false};
    }
    // A link has no bits of its own; a file that replaces a link gets a new file's.
    const std::uint32_t mode = entry.link                        ? 0
                               : entry.existed && !entry.oldLink ? entry.mode
                                                                 : NewFileMode(file.TempFile, os.Umask());
    if (const FileResult set = entry.link ? FileResult{} : os.SetFileMode(file.TempFile, mode); !set) {
      Fail("Update fehlgeschlagen. Konnte Datei " + UserPath(file.FileName) + " nicht installieren",
           set.reason);
      return {false, false};
    }
    // In the order the copy phase makes them, so each folder comes after its parent.
    // A file that is there has its folders.
    const std::vector<std::string> missing = entry.existed
                                                 ? std::vector<std::string>{}
                                                 : MissingDirectories(DirectoryPart(target));
    for (auto dir = missing.rbegin(); dir != missing.rend(); ++dir) {
      bool known = false;
      for (const std::string& d : journal_.folders) known = known || d == *dir;
      if (!known) journal_.folders.push_back(*dir);
    }
  }
  Report(RunPhase::Flush);
  if (const FileResult flushed = os.SyncFileSystems(AllStaging()); !flushed) {
    Fail("Update fehlgeschlagen. Die neuen Programmdateien konnten nicht dauerhaft "
         "gespeichert werden",
         flushed.reason);
    return {false, false};
  }
  if (!Advance("delete")) return {false, false};
  // From here on the journal names where each old file goes.
  for (std::size_t i = 0; i < files_.size(); ++i)
    if (journal_.entries[i].existed) files_[i].BackupFile = MovedFor(journal_.entries[i], folder_);
  return {};
}

InstallRun::PhaseOutcome InstallRun::DeleteOldFiles() {
  host_.AddLog("Lösche alte Programmdateien.");
  PhaseOutcome outcome;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (Unchanged(i)) continue;
    CheckInterrupt();
    Report(RunPhase::Delete, i + 1);
    rUpdateFiles& file = files_[i];
    const JournalEntry& entry = journal_.entries[i];
    if (!entry.existed) continue;
    const FileResult kept = KeepOldFile(entry, file.BackupFile);
    if (!kept) {
      Fail("Update fehlgeschlagen. Konnte Datei " + UserPath(file.FileName) + " nicht löschen", kept.reason);
      // The old file is still in place: there is nothing to restore it from.
      file.BackupFile.clear();
      return {false, outcome.changed};
    }
    outcome.changed = true;
  }
  outcome.ok = Advance("copy");
  return outcome;
}

InstallRun::PhaseOutcome InstallRun::CopyNewFiles() {
  host_.AddLog("Kopiere neue Programmdateien.");
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (Unchanged(i)) continue;
    CheckInterrupt();
    Report(RunPhase::Copy, i + 1);
    const rUpdateFiles& file = files_[i];
    if (!MakeDirectories(DirectoryPart(Target(i)))) {
      host_.AddLog("Update fehlgeschlagen. Konnte Verzeichnis " + UserPath(DirectoryPart(file.FileName)) +
                   " nicht erstellen");
      return {false, true};
    }
    if (file.LinkContent.empty()) host_.AddLog("Installiere " + UserPath(file.FileName));
    const FileResult moved = platform().RenameFile(file.TempFile, Target(i));
    if (!moved) {
      Fail("Update fehlgeschlagen. Konnte Datei " + UserPath(file.FileName) + " nicht installieren",
           moved.reason);
      return {false, true};
    }
    if (!file.LinkContent.empty())
      host_.AddLog("Verknüpfung " + UserPath(file.FileName) + " -> " + file.LinkContent + " angelegt.");
  }
  return {true, true};
}

// The new release counts from the journal's removal on; before it, every name the copy
// phase made must be on disk.
InstallRun::PhaseOutcome InstallRun::Commit() {
  CheckInterrupt();
  std::vector<std::string> targets;
  for (const JournalEntry& entry : Changing().entries) targets.push_back(entry.target);
  Report(RunPhase::Flush);
  if (const FileResult flushed = platform().SyncFileSystems(targets); !flushed) {
    Fail("Update fehlgeschlagen. Die neuen Programmdateien konnten nicht dauerhaft "
         "gespeichert werden",
         flushed.reason);
    return {false, true};
  }
  if (const FileResult removed = RemoveJournal(folder_); !removed) {
    Fail("Update fehlgeschlagen. Konnte das Journal " + UserPath(JournalFile(folder_)) + " nicht entfernen",
         removed.reason);
    return {false, true};
  }
  journalWritten_ = false;
  committed_ = true;
  return {true, true};
}

bool InstallRun::Advance(const std::string& phase) {
  journal_.phase = phase;
  // Still ours: a folder swapped in since the start could hold files someone else chose.
  const std::string folder = folder_.substr(0, folder_.size() - 1);
  if (const FileResult own = platform().CheckPrivateFolder(folder); !own) {
    Fail("Update fehlgeschlagen. Der Ordner " + UserPath(folder_) + " ist nicht sicher", own.reason);
    return false;
  }
  if (const StagingFolders::Problem own = staging_.Check(); !own) {
    Fail("Update fehlgeschlagen. Der Ordner " + UserPath(own.folder) + " ist nicht sicher",
         own.reason);
    return false;
  }
  const FileResult written = WriteJournal(folder_, Changing());
  if (!written) {
    Fail("Update fehlgeschlagen. Konnte das Journal " + UserPath(JournalFile(folder_)) + " nicht schreiben",
         written.reason);
    // A half-written replacement is no journal; the previous one, if any, stays valid.
    platform().RemoveFile(JournalFile(folder_) + ".tmp");
    return false;
  }
  journalWritten_ = true;
  return true;
}

void InstallRun::Report(RunPhase phase, std::size_t file) { host_.Progress(Where(phase, file)); }

RunProgress InstallRun::Where(RunPhase phase, std::size_t file) const {
  RunProgress progress;
  progress.phase = phase;
  progress.file = file;
  progress.files = files_.size();
  if (phase == RunPhase::Download) {
    progress.doneBytes = downloadedBytes_;
    progress.totalBytes = travelBytes_;
  }
  return progress;
}

// The folders the backup phase listed for this target, in their order, each made once:
// the journal names them all, so an undo removes a half-made chain as well. One that
// has appeared since is taken as it is (nothing is written through a link in any case).
bool InstallRun::MakeDirectories(const std::string& dir) {
  for (const std::string& folder : journal_.folders) {
    if (dir.compare(0, folder.size() + 1, folder + "/") != 0 || !madeFolders_.insert(folder).second)
      continue;
    if (const FileResult made = platform().MakeDirectory(folder); !made && made.kind != EEXIST)
      return false;
  }
  return true;
}

// The old file takes its second name in the journal's folder and keeps its own until
// the new file replaces it. A file system without hard links gets the rename aside
// instead: the name is empty until the new file moves in.
FileResult InstallRun::KeepOldFile(const JournalEntry& entry, const std::string& secondName) {
  Platform& os = platform();
  // A link gets no second name (that would be a second link); it moves aside.
  if (entry.oldLink) return os.RenameFile(entry.target, secondName);
  const FileResult linked = os.LinkFile(entry.target, secondName);
  if (linked || !linked.unsupported) return linked;
  return os.RenameFile(entry.target, secondName);
}

void InstallRun::CheckInterrupt() const {
  if (platform().TerminationRequested())
    throw std::runtime_error("Das Update wurde abgebrochen, weil das Programm beendet wird");
  if (stop_.load() == Stop::Cancelled) throw std::runtime_error("Das Update wurde abgebrochen");
}

bool InstallRun::Cancel() {
  Stop open = Stop::Open;
  if (!stop_.compare_exchange_strong(open, Stop::Cancelled)) return open == Stop::Cancelled;
  http.Cancel();
  return true;
}

// From here on old files move: a cancel that came before still rolls back, one that comes
// later is refused and the run goes on to its end.
InstallRun::PhaseOutcome InstallRun::LeaveDownloads() {
  Stop open = Stop::Open;
  if (stop_.compare_exchange_strong(open, Stop::Closed)) return {};
  CheckInterrupt();
  return {false, false};
}

void InstallRun::Fail(const std::string& line, const std::string& reason) {
  host_.AddLog(line);
  if (!reason.empty()) host_.AddLog("Grund: " + reason);
}

// The run's lines of an undo, naming each file as listed.
class RunUndoLog : public UndoObserver {
 public:
  explicit RunUndoLog(InstallRun& run) : run_(run) {}
  void Removing(const JournalEntry& e) override { run_.host_.AddLog("Entferne " + Name(e)); }
  void RemoveFailed(const JournalEntry& e, const std::string& reason) override {
    run_.Fail("Konnte Datei " + Name(e) + " nicht entfernen", reason);
  }
  void Restoring(const JournalEntry& e) override {
    // The file whose removal failed was never taken out: there is nothing to say of it.
    if (!run_.files_[e.n - 1].BackupFile.empty())
      run_.host_.AddLog("Wiederherstellung von " + Name(e));
  }
  void RestoreFailed(const JournalEntry& e, const std::string& backup,
                     const std::string& reason) override {
    run_.host_.AddLog("Wiederherstellung von " + Name(e) +
                      " fehlgeschlagen. Die Sicherung bleibt erhalten: " + UserPath(backup));
    run_.host_.AddLog("Grund: " + reason);
    run_.keptBackups_.insert(e.n);
  }
  void RemovedFolder(const std::string& dir) override {
    run_.host_.AddLog("Entferne Verzeichnis " + UserPath(dir));
  }

 private:
  std::string Name(const JournalEntry& e) const { return UserPath(run_.files_[e.n - 1].FileName); }
  InstallRun& run_;
};

void InstallRun::Rollback() {
  Report(RunPhase::Rollback);
  host_.AddLog("Starte Rollback ...");
  if (journalWritten_) UndoOwnJournal();
  // The downloads go before the journal: a run cut off after the journal's removal
  // leaves nothing that would read as an update that never began.
  DeleteTempFiles();
  if (journalWritten_ && !keepJournal_) {
    // The old release must be on disk before the journal that could restore it goes.
    const bool flushed = static_cast<bool>(platform().SyncFileSystems(AllStaging()));
    if (flushed && RemoveJournal(folder_)) journalWritten_ = false;
    else keepJournal_ = true;
  }
  if (keepJournal_)
    host_.AddLog("Die Wiederherstellung wird beim nächsten Start des Updates fortgesetzt.");
  staging_.Close(!journalWritten_ && !keepJournal_);
  EndFailed();
}

void InstallRun::UndoOwnJournal() {
  RunUndoLog log(*this);
  const UndoOutcome undone = UndoJournal(Changing(), programDir_, JournalSource::ThisRun, log);
  if (undone) return;
  if (undone.kind == UndoOutcome::Kind::Refused) Fail("Rollback nicht möglich", undone.reason);
  keepJournal_ = true;
}

void InstallRun::EndFailed() {
  host_.AddLog(kFailedLine);
  host_.RunEnded(RunEnd::Failed);
}

void InstallRun::DeleteTempFiles() {
  host_.AddLog("Lösche temporäre Dateien");
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const rUpdateFiles& file = files_[i];
    if (!file.TempFile.empty() && Present(file.TempFile) && KeepForNextRun(i)) {
      host_.AddLog("Behalte " + UserPath(PartialFile(StagingOf(i), file.Sha256)) +
                   " für den nächsten Versuch");
    } else if (!file.TempFile.empty() && Present(file.TempFile)) {
      host_.AddLog("Lösche " + UserPath(file.TempFile));
      if (const FileResult r = platform().RemoveFile(file.TempFile); !r)
        Fail("Konnte Datei " + UserPath(file.TempFile) + " nicht löschen", r.reason);
    }
    if (!keptBackups_.count(i + 1) && !file.BackupFile.empty() && Present(file.BackupFile)) {
      host_.AddLog("Lösche " + UserPath(file.BackupFile));
      if (const FileResult r = platform().RemoveFile(file.BackupFile); !r)
        Fail("Konnte Datei " + UserPath(file.BackupFile) + " nicht löschen", r.reason);
    }
  }
}

// After the commit the old files are leftovers: named in the log where the clean-up
// stands, deleted once the end is reported (deleting a large file can wait on the
// disk). What a crash leaves of them, the next start removes.
void InstallRun::DeleteTempFilesLater() {
  host_.AddLog("Lösche temporäre Dateien");
  for (const rUpdateFiles& file : files_) {
    for (const std::string* name : {&file.TempFile, &file.BackupFile}) {
      if (name->empty() || !Present(*name)) continue;
      host_.AddLog("Lösche " + UserPath(*name));
      leftovers_.push_back(*name);
    }
  }
}

void InstallRun::FinishCleanup() {
  for (const std::string& name : leftovers_) platform().RemoveFile(name);
  leftovers_.clear();
  // The release is installed: what was kept of its downloads has no use any more.
  for (const std::string& staging : AllStaging()) PrunePartials(staging, {});
  staging_.Close(true);
}

}  // namespace vel
