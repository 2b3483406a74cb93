// Where the run stands, as it tells its host: every phase in order, each file of it,
// for downloads the bytes done before the file and the total when it is known, and
// while a file downloads, its answer's announced size and the body bytes so far.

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
  Offer("Vellumark", "neue Version");         // 12 bytes
  Offer("doc/help.txt", "Hilfe zu Version 1.4");  // 20 bytes, a new file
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
  OfferBroken("doc/help.txt", Reply::Status(404, "weg"));

  Run();

  ASSERT_TRUE(host.Failed());
  EXPECT_EQ(Begins(host.progress), (std::vector<RunProgress>{
                               At(RunPhase::Download, 1, 2),
                               At(RunPhase::Download, 2, 2, 12),
                               At(RunPhase::Rollback, 0, 2),
                           }));
}

// The bar and the status line hear of the bytes only from the run: each file's answer
// begins after the file's own report and before the next one, announcing its size, and
// its body bytes grow to the whole file, all counted for that file.
TEST_F(RunProgressTest, EachDownloadReportsItsAnswerAndItsBytesBetweenTheFileReports) {
  const std::string big(3 * 1024 * 1024 + 17, 'x');
  Offer("Vellumark", big);
  Offer("doc/help.txt", "Hilfe zu Version 1.4");
  files[0].Size = big.size();

  Run();

  ASSERT_TRUE(host.Succeeded());
  const std::vector<std::uint64_t> sizes{big.size(), 20};
  std::size_t at = 0;
  for (std::size_t file = 1; file <= 2; ++file) {
    SCOPED_TRACE("file " + std::to_string(file));
    while (at < host.progress.size() && !(host.progress[at].step == RunProgress::Step::Begin &&
                                          host.progress[at].file == file))
      ++at;
    ASSERT_LT(at, host.progress.size());
    const std::uint64_t before = file == 1 ? 0 : sizes[0];
    ASSERT_LT(++at, host.progress.size());
    const RunProgress& begun = host.progress[at];
    EXPECT_EQ(begun.step, RunProgress::Step::AnswerBegun);
    EXPECT_EQ(begun.phase, RunPhase::Download);
    EXPECT_EQ(begun.file, file);
    EXPECT_EQ(begun.doneBytes, before);
    EXPECT_EQ(begun.announced, static_cast<std::int64_t>(sizes[file - 1]));
    std::int64_t last = 0;
    std::size_t bodies = 0;
    for (++at; at < host.progress.size() && host.progress[at].step == RunProgress::Step::BodyReceived;
         ++at, ++bodies) {
      const RunProgress& p = host.progress[at];
      EXPECT_EQ(p.file, file);
      EXPECT_EQ(p.doneBytes, before);
      EXPECT_EQ(p.announced, begun.announced);
      EXPECT_GE(p.received, last) << "the bytes never go back";
      last = p.received;
    }
    EXPECT_GE(bodies, 1u);
    EXPECT_EQ(last, static_cast<std::int64_t>(sizes[file - 1])) << "the last report has the whole file";
    ASSERT_LT(at, host.progress.size());
    EXPECT_EQ(host.progress[at].step, RunProgress::Step::Begin);
  }
}

}  // namespace
}  // namespace test
}  // namespace vel
