// A power cut at any moment of a run: the run's disk operations are recorded, and every
// prefix of them is replayed as the disk would hold it after the cut (content not yet
// flushed is lost). The next start then finds the old release or the new one: the order
// of the flushes never lets the journal name a file whose content is not on disk.

#include "RecordingHost.h"
#include "RecordingPlatform.h"
#include "ReleaseFixture.h"
#include "engine/UpdateTypes.h"
#include "install/InstallRun.h"
#include "install/InstallSession.h"
#include "platform/fake/FakePlatform.h"

namespace vel::test {
namespace {

class PowerLossTest : public ReleaseFixture {};

TEST_F(PowerLossTest, EveryPrefixOfARunWithoutItsUnflushedWritesRecoversToOldOrNew) {
  RecordingPlatform recording;
  {
    ScopedPlatform scoped(recording);
    InstallSession session(Prog());
    ASSERT_EQ(session.state(), InstallSession::State::Ready);
    TUpdateFiles files;
    const std::vector<std::string> listed = Listed();
    for (std::size_t i = 0; i + 1 < listed.size(); i += 2)
      files.push_back({listed[i + 1], listed[i], "", ""});
    RecordingHost host;
    InstallRun(host, files, Prog()).InstallUpdate();
    ASSERT_TRUE(host.Succeeded());
    recording.recording = false;
  }
  ASSERT_EQ(Which(), "new");
  ASSERT_GT(recording.ops.size(), 20u);

  std::string outcomes;
  for (std::size_t count = 0; count <= recording.ops.size(); ++count) {
    MakeOld();
    std::filesystem::create_directories(J());  // the lock made it before the run began
    ReplayAfterPowerCut(recording.ops, count);
    FakePlatform fake;
    ScopedPlatform scoped(fake);
    { InstallSession next(Prog()); }
    const std::string which = Which();
    ASSERT_NE(which, "mixed") << "cut after " << count << " of " << recording.ops.size();
    EXPECT_FALSE(std::filesystem::exists(J())) << count;
    outcomes += which == "old" ? 'o' : 'n';
  }
  const std::size_t firstNew = outcomes.find('n');
  ASSERT_NE(firstNew, std::string::npos) << outcomes;
  EXPECT_EQ(outcomes.find('o', firstNew), std::string::npos) << outcomes;
}

// The model itself: what a cut takes and what it leaves.
TEST_F(PowerLossTest, TheReplayLosesExactlyTheUnflushedContent) {
  const std::string a = tree.Root() + "a";
  const std::string b = tree.Root() + "b";
  const std::vector<DiskOp> ops{
      {DiskOp::Create, a}, {DiskOp::Content, a, "flushed"}, {DiskOp::FlushFile, a},
      {DiskOp::Create, b}, {DiskOp::Content, b, "lost"},    {DiskOp::Rename, b, a + "2"}};
  ReplayAfterPowerCut(ops, ops.size());
  EXPECT_EQ(ReadFileBytes(a), "flushed");
  EXPECT_EQ(ReadFileBytes(a + "2"), "");
  EXPECT_FALSE(std::filesystem::exists(b));
}

}  // namespace
}  // namespace vel::test
