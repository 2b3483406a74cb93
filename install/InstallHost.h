#pragma once
// What the installation run needs of whoever hosts it: a log, the download client, word
// of where the run stands and of how it ended. The host decides what an end looks like (the wizard: page,
// captions, buttons). No window-framework types here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vel {

class HttpClient;

enum class RunEnd {
  Succeeded,  // the new release is in place and durable
  Failed      // the installation is as it was before the run (or will be at the next start)
};

// The phases of a run, in the order a successful run passes them (Flush twice).
enum class RunPhase { Download, Backup, Flush, Delete, Copy, Wait, Rollback };

// Where the run stands, reported as each phase and each file of it begins.
struct RunProgress {
  RunPhase phase = RunPhase::Download;
  std::size_t file = 0;   // the file being worked on, counted from 1; 0 for the phase as a whole
  std::size_t files = 0;  // how many files the update has
  // Download: bytes of the files already downloaded, and of all files together when
  // every size is announced.
  std::uint64_t doneBytes = 0;
  std::optional<std::uint64_t> totalBytes;
};

class InstallHost {
 public:
  virtual ~InstallHost() = default;
  virtual void AddLog(const std::string& line) = 0;  // UTF-8, appended to the log
  // The download client; its progress callbacks are the host's (httpWorkBegin/httpWork).
  virtual HttpClient& Http() = 0;
  // Called once, when the run has reached its end.
  virtual void RunEnded(RunEnd end) = 0;
  // Called from every phase, so a host can show where the run stands (and stay alive).
  virtual void Progress(const RunProgress& progress) { (void)progress; }
};

}  // namespace vel
