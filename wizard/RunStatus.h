#pragma once
// The status line under the progress bar: which file of how many, how much of how much,
// how fast and how long still, in German number format. Pure: the caller feeds the
// time (seconds on any steady clock), so every estimate can be tested with a made-up one.

#include <cstdint>
#include <optional>
#include <string>

#include "install/InstallHost.h"

namespace vel {

// "0 Bytes", "1 Byte", "999 Bytes", "1,0 KB", "12,4 MB", "512 KB", "2,0 GB" (binary
// multiples, at most three digits before the comma).
std::string GermanAmount(std::uint64_t bytes);
// The offer's line on what the update downloads: "Download: 1,2 MB statt 48,5 MB" when
// patches or files already up to date save bytes, "Download: 48,5 MB" otherwise, "" when
// a size is not known.
std::string DownloadSizeText(std::optional<std::uint64_t> travel,
                             std::optional<std::uint64_t> full);
// "3,1 MB/s".
std::string GermanRate(double bytesPerSecond);
// "noch etwa 8 s", "noch etwa 15 s" (in fives below a minute), "noch etwa 3 min",
// "noch etwa 1 h 5 min".
std::string GermanTimeLeft(double seconds);

// A transfer rate that follows the real one without jumping: each window of at least
// kWindow seconds gives a rate, and the estimate moves only part of the way towards it.
class RateEstimate {
 public:
  static constexpr double kWindow = 0.5;
  static constexpr double kWeight = 0.3;  // of the newest window

  // bytes: the amount so far.
  void Add(double now, std::uint64_t bytes);
  // Starts over from this amount, keeping the estimate (a new file of the same transfer).
  void Continue(double now, std::uint64_t bytes);
  // Bytes per second; nothing before the first window has passed.
  std::optional<double> BytesPerSecond() const { return rate_; }

 private:
  std::optional<double> windowStart_;
  std::uint64_t windowBytes_ = 0;
  std::optional<double> rate_;
};

class RunStatus {
 public:
  void Phase(const RunProgress& progress, double now);
  // The current download's answer announced this many bytes (0: unknown).
  void WorkBegin(std::int64_t expected, double now);
  void Work(std::int64_t count, double now);
  void Ended(RunEnd end);
  const std::string& Text() const { return text_; }

 private:
  void Compose();

  RunProgress progress_;
  bool ended_ = false;
  RunEnd end_ = RunEnd::Failed;
  std::int64_t expected_ = 0;
  std::uint64_t count_ = 0;  // of the current download
  RateEstimate rate_;
  std::string text_;
};

}  // namespace vel
