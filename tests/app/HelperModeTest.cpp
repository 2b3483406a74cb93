/*
 * Runs RunUninstallHelper in-process against a fake platform and a fake user interface, with real
 * files in a temporary folder. The cases follow the helper's path: it checks the watch file, then
 * the start file, then sleeps and deletes until the watch file is gone, and finally launches the
 * start file once. The fakes record sleeps, launches and messages, so the tests can check order as
 * well as outcome. A last test puts an interrupted update into the same folder and expects it to
 * be rolled back before any of this.
 */
#include "app/HelperMode.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "install/Journal.h"
#include "platform/fake/FakePlatform.h"
#include "platform/fake/FakeUi.h"
#include "tests/platform/TestFiles.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

using test::TempDir;
using test::WriteFile;

// What lies at a path given to the helper. NoName passes an empty string, as when the argument is
// not given, whereas Absent passes a proper path with nothing there.
enum class Entry { Absent, File, Directory, NoName };

struct CheckCase {
  const char* label;
  Entry watch;
  Entry start;
  const char* message;
};

std::ostream& operator<<(std::ostream& os, const CheckCase& c) { return os << c.label; }

// Member order matters here: os and user are declared before the scoped objects that refer to
// them, so they are built first and destroyed last.
class HelperChecks : public ::testing::TestWithParam<CheckCase> {
 protected:
  // Creates the entry and returns the path to pass on. For Absent nothing is created but the path
  // is still returned; for NoName the result is empty.
  std::string Make(Entry e, const std::string& name) {
    const std::string path = dir.File(name);
    if (e == Entry::File) WriteFile(path, "x");
    if (e == Entry::Directory) std::filesystem::create_directory(path);
    return e == Entry::NoName ? "" : path;
  }
  TempDir dir;
  FakePlatform os;
  ScopedPlatform installed{os};
  FakeUi user;
  ScopedUi shown{user};
};

TEST_P(HelperChecks, AFailedCheckShowsOneMessageAndTouchesNothing) {
  const std::string watch = Make(GetParam().watch, "watch");
  const std::string start = Make(GetParam().start, "start");
  RunUninstallHelper(watch, start);

  // ASSERT rather than EXPECT, since messages[0] is read next and an empty list would be indexed
  // out of range.
  ASSERT_EQ(user.messages.size(), 1u);
  EXPECT_EQ(user.messages[0].text, GetParam().message);
  EXPECT_TRUE(user.messages[0].plain);
  EXPECT_EQ(os.Calls(FakeOp::Delete), 0);
  EXPECT_TRUE(os.sleeps.empty());
  EXPECT_TRUE(os.shellOpens.empty());
  if (GetParam().watch == Entry::File) {
    EXPECT_TRUE(std::filesystem::exists(watch));
  }
  if (GetParam().watch == Entry::Directory) {
    EXPECT_TRUE(std::filesystem::is_directory(watch));
  }
}

// The watch file is checked first, so with both files missing only its message appears. A
// directory counts as not found for either file.
INSTANTIATE_TEST_SUITE_P(
    Cases, HelperChecks,
    ::testing::Values(
        CheckCase{"no arguments", Entry::NoName, Entry::NoName, "No Watchfile found!"},
        CheckCase{"watch file missing", Entry::Absent, Entry::File, "No Watchfile found!"},
        CheckCase{"watch file is a directory", Entry::Directory, Entry::File, "No Watchfile found!"},
        CheckCase{"both missing: only the first check", Entry::Absent, Entry::Absent,
                  "No Watchfile found!"},
        CheckCase{"start file missing", Entry::File, Entry::Absent, "No Startfile found!"},
        CheckCase{"start file is a directory", Entry::File, Entry::Directory, "No Startfile found!"},
        CheckCase{"start file not given", Entry::File, Entry::NoName, "No Startfile found!"}),
    vel::test::ByLabel());

class HelperLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    // The files are rewritten for each test, as GoogleTest builds a new fixture every time. The
    // start file gets the execute bits, though the fake platform merely records the launch.
    WriteFile(watch, "held");
    WriteFile(start, "#!/bin/sh\n", 0755);
    // What had happened by the time of each sleep.
    os.onSleep = [this](unsigned) { launchedAtSleep.push_back(os.shellOpens.size()); };
  }
  TempDir dir;
  // Built from dir in their initialisers, so dir has to stay declared above these two paths.
  const std::string watch = dir.File("uninstall.exe");
  const std::string start = dir.File("cleanup.sh");
  FakePlatform os;
  ScopedPlatform installed{os};
  FakeUi user;
  ScopedUi shown{user};
  // Holds the number of launches so far, noted at each sleep. Zeros throughout prove that the
  // launch came after the last wait; a 1 would mean that the start file was opened while the
  // helper was still waiting.
  std::vector<std::size_t> launchedAtSleep;
};

TEST_F(HelperLoop, DeletableWatchFileLaunchesAfterOneSleep) {
  RunUninstallHelper(watch, start);
  EXPECT_EQ(os.sleeps, std::vector<unsigned>{1000});
  EXPECT_EQ(launchedAtSleep, std::vector<std::size_t>{0});
  EXPECT_EQ(os.shellOpens, std::vector<std::string>{start});
  EXPECT_FALSE(std::filesystem::exists(watch));
  EXPECT_TRUE(user.messages.empty());
}

TEST_F(HelperLoop, RetriesEverySecondUntilTheWatchFileCanBeDeleted) {
  // Three failures and then a success make four delete attempts, with one sleep of 1000 ms for
  // each, so a failed attempt is never repeated without a pause.
  os.FailOn(FakeOp::Delete, watch, 3);
  RunUninstallHelper(watch, start);
  EXPECT_EQ(os.sleeps, (std::vector<unsigned>{1000, 1000, 1000, 1000}));
  EXPECT_EQ(launchedAtSleep, (std::vector<std::size_t>{0, 0, 0, 0}));
  EXPECT_EQ(os.Calls(FakeOp::Delete), 4);
  EXPECT_EQ(os.shellOpens, std::vector<std::string>{start});
  EXPECT_FALSE(std::filesystem::exists(watch));
}

// The loop trusts the file's existence, not the delete's answer.
TEST_F(HelperLoop, AWatchFileRemovedByOthersAlsoEndsTheWait) {
  os.FailOn(FakeOp::Delete, watch);
  // Replaces the recorder from SetUp. The fake has already added the current sleep to os.sleeps
  // when it calls back, so the file goes during the second sleep and the loop must end with
  // exactly two.
  os.onSleep = [this](unsigned) {
    if (os.sleeps.size() == 2) std::filesystem::remove(watch);
  };
  RunUninstallHelper(watch, start);
  EXPECT_EQ(os.sleeps.size(), 2u);
  EXPECT_EQ(os.shellOpens, std::vector<std::string>{start});
}

TEST_F(HelperLoop, AFailedLaunchStillEndsTheHelper) {
  // The helper neither repeats a launch that failed nor shows a message about it.
  os.shellOpenResult = false;
  RunUninstallHelper(watch, start);
  EXPECT_EQ(os.shellOpens.size(), 1u);
  EXPECT_TRUE(user.messages.empty());
}

// The helper runs when the product is uninstalled: an update cut off in that folder is
// undone first, and the user is told, before the helper does its own job.
TEST(HelperRecovery, AnUnfinishedRunInTheWatchFilesFolderIsRolledBackFirst) {
  TempDir dir;
  FakePlatform os;
  ScopedPlatform installed{os};
  FakeUi user;
  ScopedUi shown{user};
  // File names are appended directly to this path, so it has to end with a separator.
  const std::string prog = dir.Path();
  const std::string folder = JournalFolder(prog);
  WriteFile(prog + "watch", "x");
  WriteFile(prog + "start", "x");
  // Cut off after the program file was moved aside and a new file moved in.
  WriteFile(MovedOld(folder, 1), "altes Programm");
  WriteFile(prog + "neu.txt", "neu");
  Journal journal;
  journal.phase = "copy";
  // Entry 1 existed before the update: its old content waits under MovedOld(folder, 1) and must
  // return to Vellumark. Entry 2 did not exist, so undoing it means removing neu.txt. These are
  // the one file put back and the one file removed that the message below counts.
  journal.entries = {{1, true, 0755, prog + "Vellumark"}, {2, false, 0, prog + "neu.txt"}};
  ASSERT_TRUE(WriteJournal(folder, journal));

  RunUninstallHelper(prog + "watch", prog + "start");

  EXPECT_EQ(test::ReadFileBytes(prog + "Vellumark"), "altes Programm");
  EXPECT_FALSE(std::filesystem::exists(prog + "neu.txt"));
  // The journal's folder must be gone too; a journal left behind would still describe an
  // unfinished run.
  EXPECT_FALSE(std::filesystem::exists(folder));
  ASSERT_FALSE(user.messages.empty());
  EXPECT_EQ(user.messages[0].caption, "Auto Update");
  EXPECT_EQ(user.messages[0].text,
            "Das letzte Update wurde unterbrochen, bevor es abgeschlossen war.\r"
            "Die bisherige Version wurde wiederhergestellt (1 Datei zurückgelegt, 1 Datei des "
            "Updates entfernt); die übrig gebliebenen Dateien des Updates wurden gelöscht.");
  EXPECT_EQ(os.shellOpens, std::vector<std::string>{prog + "start"}) << "then its own job";
}

}  // namespace
}  // namespace vel
