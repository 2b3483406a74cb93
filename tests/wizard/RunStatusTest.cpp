// The status line under the progress bar: German amounts, rates and times left, a rate
// that follows the real one without jumping, and the line for each phase of a run, all
// on a made-up clock.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/CaseName.h"
#include "wizard/RunStatus.h"

namespace vel::test {
namespace {

// 64 bits wide, so that products such as 5000 * GB * 1024 fit.
constexpr std::uint64_t KB = 1024, MB = 1024 * KB, GB = 1024 * MB;

struct AmountCase {
  std::uint64_t bytes;
  const char* text;
};

class Amount : public ::testing::TestWithParam<AmountCase> {};

TEST_P(Amount, IsWrittenAsGermansWriteIt) { EXPECT_EQ(GermanAmount(GetParam().bytes), GetParam().text); }

// The unit changes at 1000, not at 1024: 1000 bytes are 0.98 KB and read "1,0 KB", and 1023 KB
// read "1,0 MB". KB * 9996 / 100 is about 99.96 KB, which one decimal place would round to
// "100,0"; from 100 on the decimal is dropped. TB is the largest unit, so bigger amounts grow
// there and get a dot for the thousands. The byte count names the case and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, Amount,
    ::testing::Values(AmountCase{0, "0 Bytes"}, AmountCase{1, "1 Byte"}, AmountCase{999, "999 Bytes"},
                      AmountCase{1000, "1,0 KB"}, AmountCase{KB + KB / 2, "1,5 KB"},
                      AmountCase{KB * 9996 / 100, "100 KB"}, AmountCase{512 * KB, "512 KB"},
                      AmountCase{1023 * KB, "1,0 MB"}, AmountCase{MB * 124 / 10, "12,4 MB"},
                      AmountCase{60 * MB, "60,0 MB"}, AmountCase{2 * GB, "2,0 GB"},
                      AmountCase{3 * GB * 1024, "3,0 TB"}, AmountCase{5000 * GB * 1024, "5.000 TB"}),
    [](const auto& info) { return std::to_string(info.param.bytes); });

TEST(Rate, IsAnAmountPerSecond) {
  EXPECT_EQ(GermanRate(3.1 * MB), "3,1 MB/s");
  EXPECT_EQ(GermanRate(0), "0 Bytes/s");
}

struct TimeCase {
  double seconds;
  const char* text;
};

class TimeLeft : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeLeft, IsRoundedAsASpeakerWouldRoundIt) {
  EXPECT_EQ(GermanTimeLeft(GetParam().seconds), GetParam().text);
}

// Short times are rounded up to a whole second, so 0.2 reads 1 and 9.1 reads 10. Longer ones go to
// the nearest five seconds: 14 becomes 15 and 57 becomes 55, while 58 becomes 60 and is written as
// 1 min. In the same way 3599 s must read "1 h", not "60 min". The texts also name the cases, so
// no two may be the same.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeLeft,
    ::testing::Values(TimeCase{0.2, "noch etwa 1 s"}, TimeCase{8, "noch etwa 8 s"},
                      TimeCase{9.1, "noch etwa 10 s"},
                      TimeCase{14, "noch etwa 15 s"}, TimeCase{57, "noch etwa 55 s"},
                      TimeCase{58, "noch etwa 1 min"}, TimeCase{90, "noch etwa 2 min"},
                      TimeCase{3599, "noch etwa 1 h"}, TimeCase{3900, "noch etwa 1 h 5 min"},
                      TimeCase{7200, "noch etwa 2 h"}),
    [](const auto& info) { return CaseName(info.param.text); });

TEST(RateEstimate, FollowsTheRealRateWithoutJumping) {
  RateEstimate rate;
  rate.Add(0.0, 0);
  rate.Add(0.2, 200 * KB);
  EXPECT_FALSE(rate.BytesPerSecond()) << "no rate before the first window has passed";
  // Half a MB in the 0.5 s since the start is 1 MB/s. The first full window sets the estimate
  // directly, as there is nothing yet to weigh it against.
  rate.Add(0.5, 1 * MB / 2);
  ASSERT_TRUE(rate.BytesPerSecond());
  EXPECT_DOUBLE_EQ(*rate.BytesPerSecond(), 1.0 * MB);
  // A burst at three times the speed moves the estimate only part of the way.
  rate.Add(1.0, 2 * MB);
  // 1.5 MB in 0.5 s are 3 MB/s, which is 2 MB/s above the estimate; kWeight is the share of that
  // difference taken over.
  EXPECT_DOUBLE_EQ(*rate.BytesPerSecond(), 1.0 * MB + RateEstimate::kWeight * 2.0 * MB);
  // A steady rate is reached in the end.
  std::uint64_t bytes = 2 * MB;
  // 1 MB each half second is 2 MB/s. The 77 windows each shrink the remaining gap by the same
  // factor, until it is below one byte per second.
  for (double t = 1.5; t < 40; t += 0.5) rate.Add(t, bytes += MB);
  EXPECT_NEAR(*rate.BytesPerSecond(), 2.0 * MB, 1.0);
}

TEST(RateEstimate, ANewFileContinuesTheEstimate) {
  RateEstimate rate;
  rate.Add(0.0, 0);
  rate.Add(1.0, MB);
  rate.Continue(5.0, MB);  // a pause between files that is not the transfer's fault
  rate.Add(6.0, 2 * MB);
  // Without Continue() the window would run from 1.0 to 6.0 and 1 MB in 5 s would pull the
  // estimate down. Counted from 5.0 it is 1 MB in 1 s, the same rate as before.
  EXPECT_DOUBLE_EQ(*rate.BytesPerSecond(), 1.0 * MB);
}

// A run as the status line hears of it: the phase report, then (for a download) the
// answer's announced size and amounts received, each at a made-up time.
struct Received {
  double at;
  // The total received of the current file so far, not the size of the latest piece: the case
  // Stalled repeats the same number.
  std::int64_t bytes;
};

struct StatusCase {
  const char* name;
  // doneBytes counts the files before this one; what is received of the current file is added to
  // it.
  RunProgress progress;
  std::int64_t announced;  // the answer's size, -1: no answer yet
  std::vector<Received> received;
  const char* text;
};

RunProgress At(RunPhase phase, std::size_t file, std::size_t files, std::uint64_t done = 0,
               std::optional<std::uint64_t> total = std::nullopt) {
  RunProgress p;
  p.phase = phase;
  p.file = file;
  p.files = files;
  p.doneBytes = done;
  p.totalBytes = total;
  return p;
}

class Status : public ::testing::TestWithParam<StatusCase> {};

TEST_P(Status, SaysWhereTheRunStands) {
  RunStatus status;
  status.Phase(GetParam().progress, 0.0);
  // The order matters: the phase first, then the answer's size, then the amounts. A size of 0 is
  // passed on too, and means that the answer came without a usable size.
  if (GetParam().announced >= 0) status.WorkBegin(GetParam().announced, 0.0);
  for (const Received& r : GetParam().received) status.Work(r.bytes, r.at);
  EXPECT_EQ(status.Text(), GetParam().text);
}

// EverythingKnown: 11.4 MB from earlier files and 1 MB received make 12.4 MB; the other 47.6 MB at
// 1 MB/s take 47.6 s, rounded to 50. Stalled: the first window gives 2 MB/s, then two windows
// without data lower the rate in steps to just under 1 MB/s, so 3 MB need a little over 3 s,
// rounded up to 4. With file number 0 the check names no file.
INSTANTIATE_TEST_SUITE_P(
    Cases, Status,
    ::testing::Values(
        StatusCase{"EverythingKnown", At(RunPhase::Download, 3, 12, MB * 114 / 10, 60 * MB), 10 * MB,
                   {{0.5, 512 * KB}, {1.0, MB}},
                   "Datei 3 von 12 \u00b7 12,4 MB von 60,0 MB \u00b7 1,0 MB/s \u00b7 noch etwa 50 s"},
        StatusCase{"NoSpeedYet", At(RunPhase::Download, 3, 12, MB * 114 / 10, 60 * MB), 10 * MB,
                   {{0.2, MB}}, "Datei 3 von 12 \u00b7 12,4 MB von 60,0 MB"},
        StatusCase{"BeforeTheAnswer", At(RunPhase::Download, 1, 2, 0, 60 * MB), -1, {},
                   "Datei 1 von 2 \u00b7 0 Bytes von 60,0 MB"},
        StatusCase{"NoTotal", At(RunPhase::Download, 2, 2, MB), 0, {{0.5, MB}},
                   "Datei 2 von 2 \u00b7 2,0 MB \u00b7 2,0 MB/s"},
        StatusCase{"OneFileItsAnswerGivesTheTotal", At(RunPhase::Download, 1, 1), 4 * MB, {{1.0, MB}},
                   "Datei 1 von 1 \u00b7 1,0 MB von 4,0 MB \u00b7 1,0 MB/s \u00b7 noch etwa 3 s"},
        StatusCase{"Stalled", At(RunPhase::Download, 1, 1, 0, 4 * MB), 4 * MB, {{0.5, MB}, {1.0, MB}, {1.5, MB}},
                   "Datei 1 von 1 \u00b7 1,0 MB von 4,0 MB \u00b7 1,0 MB/s \u00b7 noch etwa 4 s"},
        StatusCase{"Check", At(RunPhase::Check, 4, 12), -1, {},
                   "Prüfe installierte Dateien … Datei 4 von 12"},
        StatusCase{"CheckBegins", At(RunPhase::Check, 0, 12), -1, {}, "Prüfe installierte Dateien …"},
        StatusCase{"Backup", At(RunPhase::Backup, 2, 12), -1, {},
                   "Alte Programmdateien werden gesichert: Datei 2 von 12"},
        StatusCase{"Flush", At(RunPhase::Flush, 0, 12), -1, {},
                   "Die Dateien werden auf den Datenträger geschrieben ..."},
        StatusCase{"Delete", At(RunPhase::Delete, 5, 12), -1, {},
                   "Alte Programmdateien werden entfernt: Datei 5 von 12"},
        StatusCase{"Copy", At(RunPhase::Copy, 12, 12), -1, {},
                   "Neue Programmdateien werden installiert: Datei 12 von 12"},
        StatusCase{"Wait", At(RunPhase::Wait, 0, 12), -1, {}, "Das Update wird abgeschlossen ..."},
        StatusCase{"Rollback", At(RunPhase::Rollback, 0, 12), -1, {},
                   "Die bisherige Version wird wiederhergestellt ..."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DownloadSize, SaysWhatTheOfferSaves) {
  // 1258291 bytes are 1.2 MB and 50855936 are 48.5 MB.
  EXPECT_EQ(DownloadSizeText(1258291, 50855936), "Download: 1,2 MB statt 48,5 MB");
  EXPECT_EQ(DownloadSizeText(0, 50855936), "Download: 0 Bytes statt 48,5 MB");
  // When nothing is saved, the comparison is left out.
  EXPECT_EQ(DownloadSizeText(50855936, 50855936), "Download: 48,5 MB");
  // If either size is unknown there is no text at all.
  EXPECT_EQ(DownloadSizeText(std::nullopt, 50855936), "");
  EXPECT_EQ(DownloadSizeText(100, std::nullopt), "");
}

TEST(Status, TheEndIsSaid) {
  RunStatus status;
  status.Phase(At(RunPhase::Download, 1, 1), 0.0);
  status.Ended(RunEnd::Failed);
  EXPECT_EQ(status.Text(), "Das Update wurde nicht durchgeführt.");
  // A later end replaces an earlier one, and both replace the line of the phase.
  status.Ended(RunEnd::Succeeded);
  EXPECT_EQ(status.Text(), "Das Update wurde durchgeführt.");
}

// Across files the amount, the rate and the time left go on from where they were.
TEST(Status, TheNextFileGoesOnFromTheFilesBefore) {
  RunStatus status;
  status.Phase(At(RunPhase::Download, 1, 2, 0, 4 * MB), 0.0);
  status.WorkBegin(2 * MB, 0.0);
  status.Work(2 * MB, 1.0);
  status.Phase(At(RunPhase::Download, 2, 2, 2 * MB, 4 * MB), 1.0);
  // The rate is there before the second file has sent anything, because the new phase does not
  // reset it: 2 MB left at 2 MB/s are 1 s.
  EXPECT_EQ(status.Text(), "Datei 2 von 2 \u00b7 2,0 MB von 4,0 MB \u00b7 2,0 MB/s \u00b7 noch etwa 1 s");
  status.WorkBegin(2 * MB, 1.1);
  status.Work(MB, 1.6);
  // The 0.1 s until the second answer counts: 1 MB in the 0.6 s since 1.0 is about 1.7 MB/s, which
  // draws the 2.0 down to 1.9. Counted from 1.1 the rate would have stayed at 2.0.
  EXPECT_EQ(status.Text(), "Datei 2 von 2 \u00b7 3,0 MB von 4,0 MB \u00b7 1,9 MB/s \u00b7 noch etwa 1 s");
}

}  // namespace
}  // namespace vel::test
