#pragma once
// The installation run: read the installed files that may already be the listed ones
// or the base of a patch (DownloadPlan.h), leave those that are untouched, download every
// other file of the update, or its patch, into the journal's folder, or for a target on
// another file system below the program folder into the staging folder at that file
// system's top (StagingFolders.h), so that every rename stays on one (several at once;
// what a failed, cancelled or killed run had of a download that lists size and hash
// stays there for the next run to continue, Partials.h), apply the patches there (a
// patch that does not give the listed file falls back to the whole file),
// note what will change in a durable journal, give each old file a second name there
// (a hard link; a rename where the file system has none), move each new file over its
// old name with one rename, flush, and drop the journal: that is the moment the new
// release counts. Every file of the old release keeps its name at every moment. Any
// failure before it rolls back so the program folder is as it was; a crash before it is
// rolled back at the next start (Recovery.h). Both undo the journal the same way (Undo.h).

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/http/HttpClient.h"
#include "engine/UpdateTypes.h"
#include "install/DownloadPlan.h"
#include "install/InstallHost.h"
#include "install/Journal.h"
#include "install/StagingFolders.h"

namespace vel {

class InstallRun {
 public:
  // files: the engine's shared list, whose records receive TempFile and BackupFile;
  // programDir: the directory every target must lie in (at any depth). The caller holds
  // the installation's lock (InstallSession). The run makes its own download client
  // (ProductHttpOptions(HttpUse::Download)); where it downloads from is in files' URLs.
  InstallRun(InstallHost& host, TUpdateFiles& files, std::string programDir);

  // Ends with host.RunEnded in every case; throws nothing.
  void InstallUpdate();
  // Thread-safe: the user stops the run while it still downloads. The download under way
  // ends at once and the run rolls back as after a failed download. True when it will;
  // false once the run has gone past its downloads (old files may be moving): it then
  // goes on to its end as if never asked.
  bool Cancel();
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

  // One entry's download while the download phase runs (InstallDownloads.cpp).
  struct Staged {
    enum class State { Waiting, Running, Done, Failed };
    std::string path;          // where its bytes go: its partial, or StagedNew (StagedPatch)
    std::string sha256;        // set: kept as a partial for the next run (Partials.h)
    bool found = false;        // its partial and record were there when the run began
    bool made = false;         // this run created path
    int fd = -1;               // open while it downloads
    std::uint64_t resumeFrom = 0;  // bytes taken over from an earlier run's partial
    std::string validator;     // of the record on disk
    bool recorded = false;     // a record of this partial is on disk
    bool logged = false;       // its "Beginne Download" line is in the log
    bool startedOver = false;  // a continued download that failed its check began again
    bool patch = false;        // the download is the entry's patch (StagedPatch when complete)
    State state = State::Waiting;
    std::int64_t announced = 0;    // the size its answer announced
    std::int64_t received = 0;     // bytes of it in its file
    std::int64_t writtenBack = 0;  // of them, started on their way to disk
    HttpResult result;             // how it ended
  };

  // Why a patch gave no file: one that cannot be used (the whole file is taken), or no
  // room for the result (the whole file would not fit either).
  enum class PatchFault { None, Unusable, NoSpace };
  using PatchApplied = Outcome<PatchFault>;

  void CheckInstalled();
  bool Unchanged(std::size_t i) const;
  bool Patched(std::size_t i) const;
  const rUpdatePatch& PatchOf(std::size_t i) const;
  // What entry i's download is: its patch, or its whole file.
  const std::string& JobUrl(std::size_t i) const;
  std::optional<std::uint64_t> JobSize(std::size_t i) const;
  Journal Changing() const;
  std::optional<std::uint64_t> TravelBytes() const;
  PhaseOutcome Prepare();
  PhaseOutcome StageLinks();
  PhaseOutcome DownloadAll();
  bool DownloadRounds();
  void StageWhole(std::size_t i);
  void FallBack(std::size_t i, const std::string& reason);
  enum class AfterPatches { Done, Again, Failed };
  AfterPatches ApplyPatches();
  PatchApplied ApplyPatch(std::size_t i);
  void LeavePatch(std::size_t i);
  std::size_t DownloadBatch(std::size_t from, std::size_t to);
  void Stage(std::size_t i);
  void Finish(std::size_t i, HttpResult result);
  void LeaveUnfinished();
  bool KeepForNextRun(std::size_t i);
  void ReportDownloads(RunProgress::Step step);
  PhaseOutcome BackupOldFiles();
  PhaseOutcome DeleteOldFiles();
  PhaseOutcome CopyNewFiles();
  PhaseOutcome Commit();
  bool MakeDirectories(const std::string& dir);
  bool Advance(const std::string& phase);
  FileResult KeepOldFile(const JournalEntry& entry, const std::string& secondName);
  void UndoOwnJournal();
  void Fail(const std::string& line, const std::string& reason = {});
  void EndFailed();
  void CheckInterrupt() const;
  PhaseOutcome LeaveDownloads();
  void DeleteTempFilesLater();
  void FinishCleanup();
  std::string Target(std::size_t i) const;
  // Where entry i's downloads, staged file and old file are: the journal's folder, or
  // the staging folder on its target's file system.
  std::string StagingOf(std::size_t i) const;
  // The journal's folder and every other staging folder of the run.
  std::vector<std::string> AllStaging() const;
  void Report(RunPhase phase, std::size_t file = 0);
  RunProgress Where(RunPhase phase, std::size_t file) const;
  // The download client's progress, as RunProgress for the host.
  void AnswerBegun(std::int64_t announced);
  void BodyReceived(std::int64_t received);

  InstallHost& host_;
  TUpdateFiles& files_;
  std::string programDir_;
  std::string folder_;  // the journal's folder
  StagingFolders staging_;  // the other staging folders, held while the run lasts
  HttpClient http;      // the download client, following redirects
  friend class RunUndoLog;
  // What the run knows of each record beyond the engine's strings is its journal entry:
  // entries[i] is record i's, numbered i + 1, with its checked target (resolved, inside
  // the program), and from the backup phase on whether it existed and its mode then.
  Journal journal_;
  std::set<std::size_t> keptBackups_;  // entries whose old file failed to come back: its
                                       // second name is its only copy left
  std::set<std::string> madeFolders_;  // of journal_.folders, those the copy phase made
  bool journalWritten_ = false;
  bool keepJournal_ = false;  // the rollback is incomplete: the next start goes on
  bool committed_ = false;
  std::vector<std::string> leftovers_;  // deleted after the end is reported
  int downloadFd_ = -1;                 // the file the download under way writes to
  std::int64_t writtenBack_ = 0;        // of it, the bytes started on their way to disk
  std::uint64_t downloadedBytes_ = 0;   // of the downloads completed so far
  std::size_t downloading_ = 0;         // the file under way, from 1
  std::int64_t announced_ = 0;          // the size its answer announced (0: unknown)
  std::vector<Staged> staged_;          // per entry, from the download phase on
  // The run's own plan (Check phase): per entry whether it is left alone, patched or
  // downloaded whole; an entry whose patch failed is Full from then on, and fellBack_
  // remembers that its patch travelled too.
  DownloadPlan plan_;
  std::vector<bool> fellBack_;
  // TravelBytes() of the plan as it stands: progress reports come with every piece of
  // every download and must not count all entries each time.
  std::optional<std::uint64_t> travelBytes_;
  std::set<std::string> partialOwners_;  // hashes whose partial an entry of this run uses
  std::set<std::string> partialsFound_;  // of them, those whose partial was there at the start
  std::size_t lowestReported_ = 0;      // the file the last report of downloads named
  std::size_t batchFrom_ = 0, batchTo_ = 0;  // the entries of the batch under way
  // Whether Cancel may still stop the run, has done so, or comes too late.
  enum class Stop { Open, Cancelled, Closed };
  std::atomic<Stop> stop_{Stop::Open};
};

}  // namespace vel
