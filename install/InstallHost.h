#pragma once
// What the installation run needs of whoever hosts it: a log, word of where the run
// stands (downloaded bytes included) and of how it ended. The run owns its downloads. The host decides what an end looks like (the wizard: page,
// captions, buttons). No window-framework types here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vel {

enum class RunEnd {
  Succeeded,  // the new release is in place and durable
  Failed      // the installation is as it was before the run (or will be at the next start)
};

// The phases of a run, in the order a successful run passes them (Flush twice). Check:
// the installed files are read, to find those already up to date and those a patch can
// update (DownloadPlan.h).
enum class RunPhase { Check, Download, Backup, Flush, Delete, Copy, Wait, Rollback };

// Where the run stands, reported as each phase and each file of it begins, and while
// files download, as an answer begins and as bodies arrive. Several files download at
// once: the download phase names the lowest-numbered file still under way, and its byte
// counts are sums over the files under way.
struct RunProgress {
  // What brought the report: a phase or a file of it beginning (for downloads: the
  // lowest-numbered file under way changed); the answer of a file under way beginning;
  // more of a body.
  enum class Step { Begin, AnswerBegun, BodyReceived };

  RunPhase phase = RunPhase::Download;
  // The file being worked on, counted from 1 (Check: the one whose installed file is
  // read); 0 for the phase as a whole.
  std::size_t file = 0;
  std::size_t files = 0;  // how many files the update has
  // Download: the bytes that travel. Of the downloads complete (a patch counts as its own
  // size), and of all together when every size is known: patches, whole files, and for
  // a patch that failed also its whole file from then on; nothing for files already up
  // to date.
  std::uint64_t doneBytes = 0;
  std::optional<std::uint64_t> totalBytes;
  Step step = Step::Begin;
  // Download, from AnswerBegun on, summed over the files under way: the sizes their
  // answers announced (0 for one unknown: chunked or read until the connection closes),
  // and their bytes so far, those continued from an earlier answer included. A file's
  // bytes move to doneBytes when it is complete, so doneBytes + received never goes back.
  std::int64_t announced = 0;
  std::int64_t received = 0;
};

class InstallHost {
 public:
  virtual ~InstallHost() = default;
  virtual void AddLog(const std::string& line) = 0;  // UTF-8, appended to the log
  // Called once, when the run has reached its end.
  virtual void RunEnded(RunEnd end) = 0;
  // Called from every phase, so a host can show where the run stands (and stay alive).
  virtual void Progress(const RunProgress& progress) { (void)progress; }
};

}  // namespace vel
