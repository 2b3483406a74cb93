// A subfolder of the program swapped for a link to a folder elsewhere while the run is
// under way, after its targets were checked: the run refuses to write through it, rolls
// back what it can reach, and the folder elsewhere is left exactly as it was. What the
// run could not put back waits, with its backup, for a start after the link is gone.

#include <filesystem>

#include "RunFixture.h"

namespace vel::test {
namespace {

namespace fs = std::filesystem;

struct Swap {
  const char* name;
  // The operation just before which lib/ is swapped.
  std::function<std::string(const RunFixture&)> event;
};
void PrintTo(const Swap& s, std::ostream* os) { *os << s.name; }

class InstallSwapTest : public RunFixture, public ::testing::WithParamInterface<Swap> {
 protected:
  void SetUp() override {
    Installed("Vellumark", "\x7f" "ELF altes Programm", 0755);
    Installed("lib/data.bin", "alte Daten", 0644);
    before = Snapshot(tree.Prog());
    Offer("Vellumark", "\x7f" "ELF neues Programm");
    Offer("lib/data.bin", "neue Daten");
    elsewhere = tree.Root() + "anderswo";
    WriteFile(elsewhere + "/data.bin", "fremde Daten", 0600);
    WriteFile(elsewhere + "/sonst.txt", "unberührt", 0600);
    elsewhereBefore = Snapshot(elsewhere);
  }

  void SwapBeforeEvent(const std::string& event) {
    fake.onEvent = [this, event, done = false](const std::string& e) mutable {
      if (done || e != event) return;
      done = true;
      fs::rename(P("lib"), P("lib.echt"));
      fs::create_directory_symlink(elsewhere, P("lib"));
    };
  }

  DirSnapshot before;
  std::string elsewhere;
  DirSnapshot elsewhereBefore;
};

TEST_P(InstallSwapTest, TheRunRefusesRollsBackAndLeavesTheFolderElsewhereAlone) {
  SwapBeforeEvent(GetParam().event(*this));

  Run();

  EXPECT_TRUE(host.Failed());
  EXPECT_EQ(host.log.back(), kFailed);
  EXPECT_EQ(Snapshot(elsewhere), elsewhereBefore);
  EXPECT_EQ(ReadFileBytes(P("Vellumark")), "\x7f" "ELF altes Programm");
  const std::string reason = "Grund: " + platform().ErrorText(ELOOP);
  EXPECT_NE(std::find(host.log.begin(), host.log.end(), reason), host.log.end())
      << "the log says why";

  // The next start does not reach through the link either; once it is gone and the
  // folder back, the old release is complete again.
  {
    FakePlatform next;
    ScopedPlatform scoped(next);
    InstallSession session(tree.Prog());
    EXPECT_EQ(Snapshot(elsewhere), elsewhereBefore);
  }
  fs::remove(P("lib"));
  fs::rename(P("lib.echt"), P("lib"));
  {
    FakePlatform next;
    ScopedPlatform scoped(next);
    InstallSession session(tree.Prog());
    EXPECT_EQ(session.state(), InstallSession::State::Ready) << session.recovery().reason;
  }
  EXPECT_EQ(Snapshot(tree.Prog()), before);
  EXPECT_EQ(Snapshot(elsewhere), elsewhereBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, InstallSwapTest,
    ::testing::Values(
        Swap{"WhileTheOldFileIsKept",
             [](const RunFixture& r) {
               return "link " + r.P("lib/data.bin") + " " + MovedOld(r.J(), 2);
             }},
        Swap{"WhileTheNewFileMovesIn",
             [](const RunFixture& r) {
               return "rename " + StagedNew(r.J(), 2) + " " + r.P("lib/data.bin");
             }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vel::test
