// The installation run's download phase: every file of the update fetched into the
// journal's folder, several at once (HttpClient::DownloadMany), each checked against its
// listed size and hash while it arrives. The log keeps the order of one download after
// the other: the "Beginne Download" lines in list order, and for the first file in list
// order that failed, its error; the downloads after it are stopped. An entry that lists
// size and hash downloads into its partial (Partials.h), which outlives a run that fails,
// is cancelled or killed, and which the next run offering the same file continues. An
// entry the run patches downloads its patch the same way (keyed by the patch's hash);
// a patch that fails to download, or to apply after the downloads, is logged and its
// entry downloads its whole file in a following round, in list order again.

#include <algorithm>
#include <set>
#include <stdexcept>

#include "install/InstallRun.h"
#include "install/Partials.h"
#include "platform/PathRules.h"
#include "platform/Platform.h"

namespace vel {

namespace {

std::string DownloadError(const HttpResult& r) {
  if (!r.reason.empty()) return r.reason;
  if (r.redirectLimit) return "Zu viele Weiterleitungen";
  return "Die Übertragung ist unvollständig";
}

// Written back this often while a download streams in: the flush before the installation
// then finds most of it on disk already.
constexpr std::int64_t kWritebackStep = 16 << 20;

// Downloads handed to the client at once, each with its file open: enough that the
// connections never wait for the next batch for long, few enough for any limit of open
// files.
constexpr std::size_t kOpenAtOnce = 256;

std::runtime_error CannotCreate(const std::string& path, const std::string& reason) {
  return std::runtime_error("Datei " + UserPath(path) + " kann nicht erstellt werden. " + reason);
}

// A continued download that is not the listed file: the earlier bytes were not what
// the server has now (or were damaged on disk).
bool ContinuedAndWrong(const HttpResult& r) {
  return r.kind == HttpErrorKind::HashMismatch || r.kind == HttpErrorKind::SizeMismatch;
}

}  // namespace

InstallRun::PhaseOutcome InstallRun::DownloadAll() {
  CheckInterrupt();
  staged_.assign(files_.size(), Staged{});
  lowestReported_ = 0;
  // The first entry of a hash owns its partial; a second one with the same content
  // downloads it once more, as it always did. A patched entry's whole file keeps its
  // partial too, for the case that the patch fails.
  partialOwners_.clear();
  for (std::size_t i = 0; i < files_.size(); ++i) {
    Staged& s = staged_[i];
    if (Unchanged(i) || !files_[i].LinkContent.empty()) {  // a link is staged, not downloaded
      s.state = Staged::State::Done;
      continue;
    }
    if (Patched(i)) {
      s.patch = true;
      const rUpdatePatch& patch = PatchOf(i);
      if (patch.Size > 0 && partialOwners_.insert(patch.Sha256).second) s.sha256 = patch.Sha256;
      continue;
    }
    if (Resumable(files_[i]) && partialOwners_.insert(files_[i].Sha256).second)
      s.sha256 = files_[i].Sha256;
  }
  // A partial of a release no longer offered will never be continued.
  // Each staging folder keeps the partials of its own entries.
  partialsFound_.clear();
  for (const std::string& staging : AllStaging()) {
    std::set<std::string> own;
    for (std::size_t i = 0; i < files_.size(); ++i)
      if (StagingOf(i) == staging) {
        if (!staged_[i].sha256.empty()) own.insert(staged_[i].sha256);
        if (Patched(i) && Resumable(files_[i])) own.insert(files_[i].Sha256);
      }
    const std::set<std::string> found = PrunePartials(staging, own);
    partialsFound_.insert(found.begin(), found.end());
  }
  for (Staged& s : staged_) s.found = !s.sha256.empty() && partialsFound_.count(s.sha256);
  try {
    for (;;) {
      if (!DownloadRounds()) {
        LeaveUnfinished();
        return {false, false};
      }
      const AfterPatches applied = ApplyPatches();
      if (applied == AfterPatches::Done) break;
      if (applied == AfterPatches::Failed) {
        LeaveUnfinished();
        return {false, false};
      }
    }
  } catch (...) {
    LeaveUnfinished();
    throw;
  }
  return {};
}

// Batches of downloads until every entry's is done; a failed patch gives its entry's
// whole file to the next batch. False, logged, when a whole file failed.
bool InstallRun::DownloadRounds() {
  std::size_t from = 0;
  while (from < files_.size()) {
    const std::size_t to = std::min(files_.size(), from + kOpenAtOnce);
    const std::size_t failed = DownloadBatch(from, to);
    CheckInterrupt();
    if (failed == to) {
      from = to;
      continue;
    }
    Staged& s = staged_[failed];
    const std::string& url = JobUrl(failed);
    if (s.resumeFrom > 0 && !s.startedOver && ContinuedAndWrong(s.result)) {
      host_.AddLog("Die fortgesetzte Datei " + url + " ist fehlerhaft (" + DownloadError(s.result) +
                   "). Beginne den Download von vorn.");
      RemovePartial(StagingOf(failed), s.sha256);
      s.startedOver = true;
      s.recorded = false;
      s.made = false;
      from = failed;
      continue;
    }
    if (s.patch) {
      // A patch that failed is no start for a later run either.
      if (!s.sha256.empty()) RemovePartial(StagingOf(failed), s.sha256);
      else if (s.made) platform().RemoveFile(s.path);
      FallBack(failed, DownloadError(s.result));
      from = failed;
      continue;
    }
    host_.AddLog("Fehler beim Download der Datei " + url + " aufgetreten: " +
                 DownloadError(s.result));
    return false;
  }
  return true;
}

// The entries from..to that are not downloaded yet, at once. The first of them in list
// order that failed, or to.
std::size_t InstallRun::DownloadBatch(std::size_t from, std::size_t to) {
  std::vector<std::size_t> entry;  // job -> entry
  std::vector<DownloadJob> jobs;
  for (std::size_t i = from; i < to; ++i) {
    if (staged_[i].state == Staged::State::Done) continue;
    Stage(i);
    const Staged& s = staged_[i];
    const rUpdateFiles& file = files_[i];
    const DownloadCheck check = s.patch ? DownloadCheck{PatchOf(i).Size, PatchOf(i).Sha256}
                                        : DownloadCheck{file.Size, file.Sha256};
    jobs.push_back(DownloadJob{JobUrl(i), s.fd, check, s.resumeFrom,
                               s.resumeFrom > 0 ? s.validator : std::string()});
    entry.push_back(i);
  }
  if (jobs.empty()) return to;
  batchFrom_ = from;
  batchTo_ = to;

  DownloadEvents events;
  events.started = [&](std::size_t job) {
    const std::size_t i = entry[job];
    Staged& s = staged_[i];
    s.state = Staged::State::Running;
    s.received = static_cast<std::int64_t>(s.resumeFrom);
    if (!s.logged) host_.AddLog("Beginne Download von " + JobUrl(i));
    s.logged = true;
    ReportDownloads(RunProgress::Step::Begin);
  };
  events.begun = [&](std::size_t job, std::int64_t total, const std::string& validator) {
    const std::size_t i = entry[job];
    Staged& s = staged_[i];
    s.announced = total;
    if (!s.sha256.empty() && (!s.recorded || s.validator != validator)) {
      // Written once, as the answer begins: from here on a cut leaves bytes the next run
      // can continue with this validator.
      if (s.recorded) platform().RemoveFile(PartialRecordFile(StagingOf(i), s.sha256));
      s.recorded = false;
      if (!validator.empty()) {
        const PartialRecord record{JobUrl(i), *JobSize(i), s.sha256, validator};
        s.recorded = static_cast<bool>(WritePartialRecord(StagingOf(i), record));
      }
      s.validator = validator;
    }
    ReportDownloads(RunProgress::Step::AnswerBegun);
  };
  // Also where a run asked to end leaves its downloads, and where what a download wrote
  // so far starts on its way to disk.
  events.work = [&](std::size_t job, std::int64_t received) {
    CheckInterrupt();
    Staged& s = staged_[entry[job]];
    s.received = received;
    if (s.fd >= 0 && received >= s.writtenBack + kWritebackStep) {
      platform().StartWriteback(s.fd);
      s.writtenBack = received;
    }
    ReportDownloads(RunProgress::Step::BodyReceived);
  };
  events.resuming = [&](std::size_t job, std::uint64_t at, int attempt, const std::string& reason) {
    const std::size_t i = entry[job];
    staged_[i].received = static_cast<std::int64_t>(at);
    host_.AddLog("Verbindung unterbrochen, setze Download von " + JobUrl(i) + " ab Byte " +
                 std::to_string(at) + " fort (Versuch " + std::to_string(attempt) + " von " +
                 std::to_string(kResumeAttempts) + ").");
    if (!reason.empty()) host_.AddLog("Grund: " + reason);
  };
  events.finished = [&](std::size_t job, const HttpResult& result) { Finish(entry[job], result); };

  const std::vector<HttpResult> results = http.DownloadMany(jobs, events);
  // Jobs stopped before they ended have had no word of it.
  for (std::size_t job = 0; job < jobs.size(); ++job)
    if (staged_[entry[job]].fd >= 0 && job < results.size()) Finish(entry[job], results[job]);
  for (std::size_t i = from; i < to; ++i)
    if (staged_[i].state != Staged::State::Done) return i;
  return to;
}

// Opens where entry i's bytes go: its partial, continued where an earlier run left it
// when its record says the bytes are the start of this very file; else a new file.
void InstallRun::Stage(std::size_t i) {
  Platform& os = platform();
  Staged& s = staged_[i];
  s.resumeFrom = 0;
  s.announced = s.received = s.writtenBack = 0;
  s.result = HttpResult{};
  if (!s.sha256.empty()) {
    s.path = PartialFile(StagingOf(i), s.sha256);
    // Nothing stood under its names at the start, and this run has not written there:
    // nothing to look at.
    if (!s.found && !s.made) {
      if (os.OpenForDownload(s.path, s.fd)) {
        s.made = true;
        return;
      }
    }
    const PartialRecord wanted{JobUrl(i), *JobSize(i), s.sha256, ""};
    if (const std::optional<PartialRecord> record = ReadPartialRecord(StagingOf(i), wanted)) {
      // One byte is always asked for, so that the answer still says what the file is.
      const FileValue<std::uint64_t> held = os.OpenForResume(s.path, *JobSize(i) - 1, s.fd);
      if (held) {
        s.resumeFrom = held.value;
        s.validator = record->validator;
        s.recorded = true;
        s.made = true;
        return;
      }
    }
    // Anything odd starts the file afresh; a name that cannot be cleared is given up
    // for this run's usual one.
    RemovePartial(StagingOf(i), s.sha256);
    s.recorded = false;
    s.validator.clear();
    if (os.OpenForDownload(s.path, s.fd)) {
      s.made = true;
      return;
    }
    s.sha256.clear();
  }
  s.path = s.patch ? StagedPatch(StagingOf(i), i + 1) : StagedNew(StagingOf(i), i + 1);
  if (s.made) os.RemoveFile(s.path);  // the first attempt of this run, stopped
  if (FileResult opened = os.OpenForDownload(s.path, s.fd); !opened)
    throw CannotCreate(s.path, opened.reason);
  s.made = true;
}

// Entry i's download ended with result: its file closed, and once complete, moved to
// the name the installation takes it from.
void InstallRun::Finish(std::size_t i, HttpResult result) {
  Platform& os = platform();
  Staged& s = staged_[i];
  if (s.fd >= 0) {
    const FileResult closed = os.CloseDownload(s.fd, s.path);
    s.fd = -1;
    if (!closed && result) {
      result.kind = HttpErrorKind::Write;
      result.reason = "Datei " + s.path + " kann nicht geschrieben werden. " + closed.reason;
    }
  }
  // A patch waits under its own name until it is applied (InstallPatches.cpp).
  const std::string staged =
      s.patch ? StagedPatch(StagingOf(i), i + 1) : StagedNew(StagingOf(i), i + 1);
  if (result && s.path != staged) {
    if (const FileResult moved = os.RenameFile(s.path, staged); !moved) {
      result.kind = HttpErrorKind::Write;
      result.reason = "Datei " + staged + " kann nicht geschrieben werden. " + moved.reason;
    }
  }
  if (result) {
    s.state = Staged::State::Done;
    if (!s.patch) files_[i].TempFile = staged;
    // The whole file, also where part of it came with an earlier answer.
    const auto held = static_cast<std::uint64_t>(std::max<std::int64_t>(s.received, 0));
    const std::optional<std::uint64_t> size = JobSize(i);
    downloadedBytes_ += size ? *size : std::max(result.bytes, held);
  } else {
    s.state = Staged::State::Failed;
  }
  s.result = std::move(result);
  s.announced = s.received = 0;
  ReportDownloads(RunProgress::Step::Begin);
}

// The downloads that did not complete: closed; a partial with its record stays for the
// next run, every other file goes.
void InstallRun::LeaveUnfinished() {
  Platform& os = platform();
  for (std::size_t i = 0; i < staged_.size(); ++i) {
    Staged& s = staged_[i];
    if (s.fd >= 0) os.CloseDownload(s.fd, s.path);
    s.fd = -1;
    if (s.state == Staged::State::Done && s.patch && files_[i].TempFile.empty()) LeavePatch(i);
    if (s.state == Staged::State::Done || !s.made) continue;
    // Bytes known to be wrong are no start for the next run.
    if (!s.sha256.empty() && s.recorded && !ContinuedAndWrong(s.result)) continue;
    if (!s.sha256.empty()) RemovePartial(StagingOf(i), s.sha256);
    else os.RemoveFile(s.path);
  }
}

// A complete download of entry i that is not installed goes back to its partial's name,
// where the next run finds it; false when it is no partial's.
bool InstallRun::KeepForNextRun(std::size_t i) {
  if (i >= staged_.size() || staged_[i].sha256.empty() || !staged_[i].recorded) return false;
  return static_cast<bool>(
      platform().RenameFile(files_[i].TempFile, PartialFile(StagingOf(i), staged_[i].sha256)));
}

// Where the downloads stand: the lowest-numbered file under way, and the announced
// sizes and bytes of all under way (all in the batch). A Begin report only when that
// file changes.
void InstallRun::ReportDownloads(RunProgress::Step step) {
  std::size_t lowest = 0;
  std::int64_t announced = 0, received = 0;
  for (std::size_t i = batchFrom_; i < std::min(batchTo_, staged_.size()); ++i) {
    const Staged& s = staged_[i];
    if (s.state != Staged::State::Running) continue;
    if (!lowest) lowest = i + 1;
    announced += s.announced;
    received += s.received;
  }
  if (step == RunProgress::Step::Begin) {
    if (!lowest || lowest == lowestReported_) return;
    lowestReported_ = lowest;
    Report(RunPhase::Download, lowest);
    return;
  }
  RunProgress progress = Where(RunPhase::Download, lowest ? lowest : lowestReported_);
  progress.step = step;
  progress.announced = announced;
  progress.received = received;
  host_.Progress(progress);
}

bool InstallRun::DownloadFile(const std::string& url, const std::string& target,
                              const DownloadCheck& check) {
  host_.AddLog("Beginne Download von " + url);
  int fd = -1;
  if (FileResult opened = platform().OpenForDownload(target, fd); !opened)
    throw CannotCreate(target, opened.reason);
  HttpResult result;
  downloadFd_ = fd;
  writtenBack_ = 0;
  announced_ = 0;
  try {
    result = http.Download(url, fd, check);
    downloadFd_ = -1;
  } catch (...) {
    downloadFd_ = -1;
    platform().CloseDownload(fd, target);
    platform().RemoveFile(target);
    throw;
  }
  if (FileResult closed = platform().CloseDownload(fd, target); !closed && result) {
    result.kind = HttpErrorKind::Write;
    result.reason = "Datei " + target + " kann nicht geschrieben werden. " + closed.reason;
  }
  if (!result) {
    host_.AddLog("Fehler beim Download der Datei " + url +
                 " aufgetreten: " + DownloadError(result));
    return false;
  }
  downloadedBytes_ += result.bytes;
  return true;
}

void InstallRun::AnswerBegun(std::int64_t announced) {
  announced_ = announced;
  RunProgress progress = Where(RunPhase::Download, downloading_);
  progress.step = RunProgress::Step::AnswerBegun;
  progress.announced = announced;
  host_.Progress(progress);
}

// Also where a run asked to end leaves its download, and where what a download wrote so
// far starts on its way to disk.
void InstallRun::BodyReceived(std::int64_t received) {
  CheckInterrupt();
  if (downloadFd_ >= 0 && received >= writtenBack_ + kWritebackStep) {
    platform().StartWriteback(downloadFd_);
    writtenBack_ = received;
  }
  RunProgress progress = Where(RunPhase::Download, downloading_);
  progress.step = RunProgress::Step::BodyReceived;
  progress.announced = announced_;
  progress.received = received;
  host_.Progress(progress);
}

}  // namespace vel
