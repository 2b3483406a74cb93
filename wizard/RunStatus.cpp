/*
 * Builds one German status text from the progress of a run. Phase, WorkBegin, Work and Ended each
 * store what they are told and then have Compose rebuild the whole text, which Text() merely
 * returns. During a download the same byte counts feed the rate estimate, which supplies the speed
 * and, when the total is known, the time left. Phase has to come before the Work calls of a file,
 * because it sets the amount to which their count is added.
 */
#include "wizard/RunStatus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vel {

namespace {

const char kDot[] = " \u00b7 ";

// "1.234" for 1234: Germans group thousands with a full stop.
std::string Grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // The index is signed so that three digits or fewer end the loop at once; 1234567 gets its stops
  // at 4 and then at 1.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ".");
  return digits;
}

std::string FileOf(const RunProgress& p) {
  return "Datei " + std::to_string(p.file) + " von " + std::to_string(p.files);
}

}  // namespace

std::string GermanAmount(std::uint64_t bytes) {
  // KB begin at 1000, not 1024, so 1000 bytes show as "1,0 KB".
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " Byte" : " Bytes");
  static const char* const units[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  // Three digits at most before the comma, as a file manager shows sizes.
  while (value >= 1000 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  // One decimal while it says something; a comma before it.
  if (std::round(value * 10) < 1000) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string s = text;
    // Under a C locale with a decimal comma there is no full stop to find and the text is already
    // right.
    if (const std::size_t dot = s.find('.'); dot != std::string::npos) s[dot] = ',';
    return s + " " + units[unit];
  }
  // The test above rounds to tenths first, so 99.96 comes here and prints as "100", not "100,0".
  return Grouped(static_cast<std::uint64_t>(std::llround(value))) + " " + units[unit];
}

std::string GermanRate(double bytesPerSecond) {
  return GermanAmount(static_cast<std::uint64_t>(std::llround(std::max(bytesPerSecond, 0.0)))) + "/s";
}

std::string GermanTimeLeft(double seconds) {
  const auto s = static_cast<std::int64_t>(std::ceil(std::max(seconds, 1.0)));
  if (s < 10) return "noch etwa " + std::to_string(s) + " s";
  // Rounds to the nearest five: 12 gives 10, 13 gives 15. From 58 on this would say 60 s, so
  // minutes take over.
  if (s < 58) return "noch etwa " + std::to_string((s + 2) / 5 * 5) + " s";
  const std::int64_t minutes = std::max<std::int64_t>((s + 30) / 60, 1);
  if (minutes < 60) return "noch etwa " + std::to_string(minutes) + " min";
  const std::int64_t h = minutes / 60, m = minutes % 60;
  return "noch etwa " + std::to_string(h) + " h" + (m ? " " + std::to_string(m) + " min" : "");
}

void RateEstimate::Add(double now, std::uint64_t bytes) {
  if (!windowStart_) {
    windowStart_ = now;
    windowBytes_ = bytes;
    return;
  }
  const double span = now - *windowStart_;
  if (span < kWindow) return;
  // An amount that fell counts as no progress; the unsigned difference would wrap to a huge rate.
  const double seen = bytes >= windowBytes_ ? static_cast<double>(bytes - windowBytes_) : 0.0;
  const double rate = seen / span;
  // The first window is taken whole. Later ones pull by kWeight: an estimate of 100 and a window
  // of 200 give 130.
  rate_ = rate_ ? *rate_ + kWeight * (rate - *rate_) : rate;
  windowStart_ = now;
  windowBytes_ = bytes;
}

void RateEstimate::Continue(double now, std::uint64_t bytes) {
  windowStart_ = now;
  windowBytes_ = bytes;
}

void RunStatus::Phase(const RunProgress& progress, double now) {
  // Worked out before progress_ is overwritten, since it compares the old phase and file with the
  // new ones.
  const bool nextDownload = progress.phase == RunPhase::Download &&
                            progress_.phase == RunPhase::Download && progress.file > progress_.file;
  progress_ = progress;
  expected_ = 0;
  // A count left from the previous download would be added to the new doneBytes.
  count_ = 0;
  if (progress.phase == RunPhase::Download) {
    // The time between two files (a new request) counts towards the rate as well.
    if (nextDownload) rate_.Add(now, progress.doneBytes);
    else rate_.Continue(now, progress.doneBytes);
  }
  Compose();
}

void RunStatus::WorkBegin(std::int64_t expected, double now) {
  expected_ = std::max<std::int64_t>(expected, 0);
  count_ = 0;
  rate_.Add(now, progress_.doneBytes);
  Compose();
}

void RunStatus::Work(std::int64_t count, double now) {
  count_ = static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0));
  rate_.Add(now, progress_.doneBytes + count_);
  Compose();
}

void RunStatus::Ended(RunEnd end) {
  ended_ = true;
  end_ = end;
  Compose();
}

std::string DownloadSizeText(std::optional<std::uint64_t> travel,
                             std::optional<std::uint64_t> full) {
  if (!travel || !full) return {};
  if (*travel < *full) return "Download: " + GermanAmount(*travel) + " statt " + GermanAmount(*full);
  return "Download: " + GermanAmount(*full);
}

void RunStatus::Compose() {
  // Nothing resets ended_, so later progress calls cannot replace the outcome.
  if (ended_) {
    text_ = end_ == RunEnd::Succeeded ? "Das Update wurde durchgeführt."
                                      : "Das Update wurde nicht durchgeführt.";
    return;
  }
  const RunProgress& p = progress_;
  switch (p.phase) {
    case RunPhase::Download: {
      std::optional<std::uint64_t> total = p.totalBytes;
      // One file of unannounced size: its answer tells how large it is.
      if (!total && p.files == 1 && expected_ > 0) total = static_cast<std::uint64_t>(expected_);
      const std::uint64_t done = p.doneBytes + count_;
      text_ = FileOf(p) + kDot + GermanAmount(done);
      if (total) text_ += " von " + GermanAmount(*total);
      const std::optional<double> rate = rate_.BytesPerSecond();
      if (!rate) return;
      text_ += kDot + GermanRate(*rate);
      // The total must exceed done or the unsigned difference would wrap, and a rate below 1 would
      // give absurd times or divide by zero. With 10,240,000 bytes left at 1,024,000 per second it
      // says 10 s.
      if (total && *total > done && *rate >= 1) text_ += kDot + GermanTimeLeft((*total - done) / *rate);
      return;
    }
    case RunPhase::Check:
      text_ = "Prüfe installierte Dateien …";
      if (p.file) text_ += " " + FileOf(p);
      return;
    case RunPhase::Backup:
      text_ = "Alte Programmdateien werden gesichert: " + FileOf(p);
      return;
    case RunPhase::Flush:
      text_ = "Die Dateien werden auf den Datenträger geschrieben ...";
      return;
    case RunPhase::Delete:
      text_ = "Alte Programmdateien werden entfernt: " + FileOf(p);
      return;
    case RunPhase::Copy:
      text_ = "Neue Programmdateien werden installiert: " + FileOf(p);
      return;
    case RunPhase::Wait:
      text_ = "Das Update wird abgeschlossen ...";
      return;
    case RunPhase::Rollback:
      text_ = "Die bisherige Version wird wiederhergestellt ...";
      return;
  }
}

}  // namespace vel
