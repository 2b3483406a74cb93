// Where the run stands, as it tells its host: every phase in order, each file of it,
// and for downloads the bytes done before the file and the total when it is known.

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
         a.totalBytes == b.totalBytes;
}

namespace test {
namespace {

RunProgress At(RunPhase phase, std::size_t file, std::size_t files, std::uint64_t done = 0,
               std::optional<std::uint64_t> total = std::nullopt) {
  return RunProgress{phase, file, files, done, total};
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
  EXPECT_EQ(host.progress, (std::vector<RunProgress>{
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
  EXPECT_EQ(host.progress, (std::vector<RunProgress>{
                               At(RunPhase::Download, 1, 2),
                               At(RunPhase::Download, 2, 2, 12),
                               At(RunPhase::Rollback, 0, 2),
                           }));
}

}  // namespace
}  // namespace test
}  // namespace vel
