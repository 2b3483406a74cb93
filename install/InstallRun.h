#pragma once
// The installation run: download every file of the update into the journal's folder,
// note what will change in a durable journal, give each old file a second name there
// (a hard link; a rename where the file system has none), move each new file over its
// old name with one rename, flush, and drop the journal: that is the moment the new
// release counts. Every file of the old release keeps its name at every moment. Any
// failure before it rolls back so the program folder is as it was; a crash before it is
// rolled back at the next start (Recovery.h). Both undo the journal the same way (Undo.h).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/http/HttpClient.h"
#include "engine/UpdateTypes.h"
#include "install/InstallHost.h"
#include "install/Journal.h"

namespace vel {

class InstallRun {
 public:
  // files: the engine's shared list, whose records receive TempFile and BackupFile;
  // programDir: the directory every target must lie in (at any depth). The caller holds
  // the installation's lock (InstallSession).
  InstallRun(InstallHost& host, TUpdateFiles& files, std::string programDir);

  // Ends with host.RunEnded in every case; throws nothing.
  void InstallUpdate();
  // Downloads url into target (created new). False, with a log line, when the download
  // did not complete or is not what check says; throws when target cannot be created.
  bool DownloadFile(const std::string& url, const std::string& target,
                    const DownloadCheck& check = {});
  // Puts the old files back, removes what this run added, cleans up.
  void Rollback();
  void DeleteTempFiles();

 private:
  // What a phase did: whether it finished, and whether the installed files changed.
  struct PhaseOutcome {
    bool ok = true;
    bool changed = false;
  };

  // What the run knows of one record beyond its strings.
  struct Slot {
    std::string path;  // the target as checked: resolved, inside the program
    bool existed = false;
    std::uint32_t oldMode = 0;
    bool keepBackup = false;  // the backup is the only copy left: never delete
  };

  PhaseOutcome Prepare();
  PhaseOutcome DownloadAll();
  PhaseOutcome BackupOldFiles();
  PhaseOutcome DeleteOldFiles();
  PhaseOutcome CopyNewFiles();
  PhaseOutcome Commit();
  bool MakeDirectories(const std::string& dir);
  bool Advance(const std::string& phase);
  FileResult KeepOldFile(std::size_t i);
  void UndoOwnJournal();
  void Fail(const std::string& line, const std::string& reason = {});
  void EndFailed();
  void CheckInterrupt() const;
  void DeleteTempFilesLater();
  void FinishCleanup();
  std::string Target(std::size_t i) const;
  void Report(RunPhase phase, std::size_t file = 0);

  InstallHost& host_;
  TUpdateFiles& files_;
  std::string programDir_;
  std::string folder_;  // the journal's folder
  std::vector<Slot> slots_;
  friend class RunUndoLog;
  Journal journal_;
  std::set<std::string> madeFolders_;  // of journal_.folders, those the copy phase made
  bool journalWritten_ = false;
  bool keepJournal_ = false;  // the rollback is incomplete: the next start goes on
  bool committed_ = false;
  std::vector<std::string> leftovers_;  // deleted after the end is reported
  int downloadFd_ = -1;                 // the file the download under way writes to
  std::uint64_t downloadedBytes_ = 0;   // of the downloads completed so far
};

// Size in bytes; 0 when it cannot be taken. Throws when the file cannot be opened.
std::uint64_t FileSizeOf(const std::string& name);

}  // namespace vel
