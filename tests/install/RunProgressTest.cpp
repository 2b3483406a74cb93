// Where the run stands, as it tells its host: every phase in order, each file of it,
// for downloads the bytes of the files complete and the total when it is known, and
// while files download, their answers' announced sizes and their bytes so far.

#include <chrono>
#include <ostream>
#include <vector>

#include "RunFixture.h"

namespace vel {

inline void PrintTo(const RunProgress& p, std::ostream* out) {
  *out << "{phase " << static_cast<int>(p.phase) << ", file " << p.file << " of " << p.files << ", done "
       << p.doneBytes << ", total " << (p.totalBytes ? std::to_string(*p.totalBytes) : "?") << "}";
}

inline bool operator==(const RunProgress& a, const RunProgress& b) {
  return a.phase == b.phase && a.file == b.file && a.files == b.files && a.doneBytes == b.doneBytes &&
         a.totalBytes == b.totalBytes && a.step == b.step && a.announced == b.announced &&
         a.received == b.received;
}

namespace test {
namespace {

RunProgress At(RunPhase phase, std::size_t file, std::size_t files, std::uint64_t done = 0,
               std::optional<std::uint64_t> total = std::nullopt) {
  return RunProgress{phase, file, files, done, total};
}

// The reports as phases and files begin, without those of the bytes arriving.
std::vector<RunProgress> Begins(const std::vector<RunProgress>& all) {
  std::vector<RunProgress> begins;
  for (const RunProgress& p : all)
    if (p.step == RunProgress::Step::Begin) begins.push_back(p);
  return begins;
}

class RunProgressTest : public RunFixture {};

TEST_F(RunProgressTest, ASuccessfulRunReportsEveryPhaseAndFileInOrder) {
  Installed("Vellumark", "alt", 0755);
  Offer("Vellumark", "neue Version");  // 12 bytes
  // 20 bytes, a new file, arriving slowly: the first download ends while it is under way.
  OfferBroken("doc/help.txt", Reply::Slow({"Hilfe zu ", "Version ", "1.4"},
                                          std::chrono::milliseconds(150)));
  files[0].Size = 12;
  files[1].Size = 20;

  Run();

  ASSERT_TRUE(host.Succeeded());
  EXPECT_EQ(Begins(host.progress), (std::vector<RunProgress>{
                               At(RunPhase::Download, 1, 2, 0, 32),
                               At(RunPhase::Download, 2, 2, 12, 32),
                               At(RunPhase::Backup, 1, 2),
                               At(RunPhase::Backup, 2, 2),
                               At(RunPhase::Flush, 0, 2),
                               At(RunPhase::Delete, 1, 2),
                               At(RunPhase::Delete, 2, 2),
                               At(RunPhase::Copy, 1, 2),
                               At(RunPhase::Copy, 2, 2),
                               At(RunPhase::Flush, 0, 2),
                               At(RunPhase::Wait, 0, 2),
                           }));
}

TEST_F(RunProgressTest, AFailedDownloadReportsTheRollbackAndTotalsStayUnknownWithoutSizes) {
  Offer("Vellumark", "neue Version");
  Reply slowRefusal;
  slowRefusal.head = "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\n";
  slowRefusal.trickle = {"w", "e", "g"};
  slowRefusal.pause = std::chrono::milliseconds(150);
  OfferBroken("doc/help.txt", slowRefusal);

  Run();

  ASSERT_TRUE(host.Failed());
  EXPECT_EQ(Begins(host.progress), (std::vector<RunProgress>{
                               At(RunPhase::Download, 1, 2),
                               At(RunPhase::Download, 2, 2, 12),
                               At(RunPhase::Rollback, 0, 2),
                           }));
}

// The bar and the status line hear of the bytes only from the run. While several files
// download at once, a report names the lowest-numbered file under way and sums the
// sizes their answers announced and their bytes so far; beside the bytes of the files
// already complete, that count never goes back and ends at the whole update.
TEST_F(RunProgressTest, ReportsCountTheBytesOfAllDownloadsUnderWay) {
  const std::string big(3 * 1024 * 1024 + 17, 'x');
  const std::size_t third = big.size() / 3;
  const std::vector<std::string> bigPieces{big.substr(0, third), big.substr(third, third),
                                           big.substr(2 * third)};
  OfferBroken("Vellumark", Reply::Slow(bigPieces, std::chrono::milliseconds(300)));
  OfferBroken("doc/help.txt", Reply::Slow({"Hilfe zu ", "Version 1.4"}, std::chrono::milliseconds(300)));
  files[0].Size = big.size();
  const std::uint64_t whole = big.size() + 20;

  Run();

  ASSERT_TRUE(host.Succeeded());
  std::uint64_t last = 0;
  bool bothAnnounced = false;
  std::size_t lowest = 0;
  const RunProgress* lastOfDownloads = nullptr;
  for (const RunProgress& p : host.progress) {
    if (p.phase != RunPhase::Download) continue;
    lastOfDownloads = &p;
    EXPECT_GE(p.file, 1u);
    EXPECT_EQ(p.files, 2u);
    if (p.step == RunProgress::Step::Begin) {
      EXPECT_GT(p.file, lowest) << "the file named only moves on";
      lowest = p.file;
      continue;
    }
    const std::uint64_t counted = p.doneBytes + static_cast<std::uint64_t>(p.received);
    EXPECT_GE(counted, last) << "the bytes never go back";
    EXPECT_LE(counted, whole);
    last = counted;
    bothAnnounced = bothAnnounced || p.announced == static_cast<std::int64_t>(whole);
  }
  EXPECT_EQ(last, whole) << "the last report has every byte";
  ASSERT_NE(lastOfDownloads, nullptr);
  // Over HTTP/1.1 both at once means two connections.
  if (server.ConnectionCount() > 1) {
    EXPECT_TRUE(bothAnnounced) << "both answers under way at once, their sizes summed";
    EXPECT_EQ(lowest, 1u) << "the second file ended first: it was never the lowest under way";
  }
}

}  // namespace
}  // namespace test
}  // namespace vel
