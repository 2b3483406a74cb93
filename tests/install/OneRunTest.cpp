// One run per installation, between real processes: a second one refuses before it
// touches anything and the first completes; a lock left by a dead process blocks no one.

#include <signal.h>

#include <chrono>
#include <thread>

#include "ReleaseFixture.h"
#include "install/InstallSession.h"
#include "platform/fake/FakePlatform.h"
#include "platform/fake/FakeUi.h"

namespace vel::test {
namespace {

class OneRunTest : public ReleaseFixture {
 protected:
  // The first file trickles in for about three seconds, so the first run is under way
  // for that long, even on a busy machine.
  void SlowFirstFile() {
    std::vector<std::string> pieces;
    for (char c : newFiles[0].content) pieces.push_back(std::string(1, c));
    std::vector<std::string> chunks;
    for (std::size_t i = 0; i < pieces.size(); i += 3) {
      std::string chunk;
      for (std::size_t j = i; j < i + 3 && j < pieces.size(); ++j) chunk += pieces[j];
      chunks.push_back(chunk);
    }
    server.Route("/f0", Reply::Slow(chunks, std::chrono::milliseconds(3000 / chunks.size() + 1)));
  }

  // The first run's requests are out: the files download at once, so all of them are
  // asked for while the first one trickles. The number of requests made so far.
  std::size_t WaitForFirstRequests() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.Requests().empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(server.Requests().empty());
    std::size_t seen = server.Requests().size();
    for (int quiet = 0; quiet < 30; ++quiet) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (server.Requests().size() != seen) {
        seen = server.Requests().size();
        quiet = 0;
      }
    }
    return seen;
  }
};

TEST_F(OneRunTest, TwoRunsAtOnceTheSecondRefusesTheFirstCompletes) {
  SlowFirstFile();
  ChildProcess first(RunArgs(0));
  const std::size_t asked = WaitForFirstRequests();

  const ChildEnd second = RunChild(RunArgs(0));
  EXPECT_TRUE(second.exited);
  EXPECT_EQ(second.code, 4) << second.err;
  EXPECT_EQ(server.Requests().size(), asked) << "the second fetched nothing";

  const ChildEnd end = first.Wait();
  EXPECT_TRUE(end.exited && end.code == 0) << end.err;
  EXPECT_EQ(Which(), "new");
}

TEST_F(OneRunTest, ASecondWizardSaysSoInGermanAndStops) {
  SlowFirstFile();
  ChildProcess first(RunArgs(0));
  WaitForFirstRequests();

  FakePlatform fake;
  ScopedPlatform scoped(fake);
  FakeUi user;
  ScopedUi shown(user);
  const SessionStart start = StartInstallSession(Prog());
  EXPECT_FALSE(start);
  EXPECT_EQ(start.kind, SessionRefusal::Busy);
  EXPECT_EQ(start.session, nullptr);
  ASSERT_EQ(user.messages.size(), 1u);
  EXPECT_EQ(user.messages[0].text,
            "Für diese Installation läuft bereits ein Update.\r"
            "Bitte warten Sie, bis es beendet ist, und starten Sie das Update dann erneut.");
  EXPECT_EQ(start.reason, user.messages[0].text);
  EXPECT_EQ(user.messages[0].caption, "Auto Update");
  EXPECT_EQ(user.messages[0].icon, MsgIcon::Error);

  EXPECT_TRUE(first.Wait().exited);
  EXPECT_EQ(Which(), "new");
}

TEST_F(OneRunTest, TheLockOfAKilledProcessBlocksNoOne) {
  SlowFirstFile();
  {
    ChildProcess first(RunArgs(0));
    WaitForFirstRequests();
  }  // killed in the middle of its first download, lock and all
  ASSERT_TRUE(std::filesystem::exists(LockFileIn(J())));

  FakePlatform fake;
  ScopedPlatform scoped(fake);
  FakeUi user;
  ScopedUi shown(user);
  SessionStart start = StartInstallSession(Prog());
  ASSERT_TRUE(start) << start.reason;
  std::unique_ptr<InstallSession> session = std::move(start.session);
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(user.messages.size(), 1u);
  EXPECT_EQ(user.messages[0].text,
            "Das letzte Update wurde abgebrochen, bevor Programmdateien geändert wurden.\r"
            "Die installierte Version ist unverändert; die übrig gebliebenen Dateien des "
            "Updates wurden gelöscht.");
  EXPECT_EQ(user.messages[0].icon, MsgIcon::Information);
  session.reset();
  EXPECT_EQ(Which(), "old");
}

}  // namespace
}  // namespace vel::test
