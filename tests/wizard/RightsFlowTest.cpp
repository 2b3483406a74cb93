// Rights, as the flow meets them: a program folder (or a target's folder) this process
// cannot change stops the wizard before the server is asked (or before the run starts),
// with a box that names the folder and the system's reason, and either offers to start
// the wizard again with administrator rights and the same arguments or says whom to
// ask. Nothing is changed either way; the Part's warning still comes first for a user
// who is no administrator.
#include <cerrno>
#include <filesystem>

#include "engine/UpdateInformation.h"
#include "install/InstallSession.h"
#include "platform/ErrorText.h"
#include "tests/wizard/FlowFixture.h"
#include "wizard/AdminCheck.h"

namespace vel::test {
namespace {

namespace fs = std::filesystem;

// The boxes' texts are compared in full, with the lone carriage returns the flow uses as line
// breaks; QtUi turns those into line feeds only when it shows the box.
const char* const kRightsWarning =
    "WARNUNG: Das Updateprogramm wurde ohne Administratorrechte gestartet.\rBitte beachten Sie, dass "
    "für eine Aktualisierung der Dateien im Programmordner sehr wahrscheinlich Administratorrechte "
    "notwendig sind.\rMöchten Sie dennoch fortfahren?";

// The folder is given without its trailing slash and the reason without a full stop, since the
// sentence adds the stop itself: "... keine Dateien ändern.", a new line, then "Grund: Keine
// Berechtigung.".
std::string Refusal(const std::string& folder, const std::string& reason) {
  return "Das Updateprogramm kann im Ordner \"" + folder + "\" keine Dateien ändern.\rGrund: " + reason + ".";
}
// The two possible endings of a refusal. Each begins with a carriage return, so it is appended
// directly to what Refusal returns.
const char* const kOffer = "\rMit Administratorrechten neu starten?";
const char* const kAskAdministrator =
    "\rBitte wenden Sie sich an Ihren Administrator: Er kann das Update ausführen oder Ihnen die "
    "Rechte für diesen Ordner geben.";

class RightsFlow : public FlowFixture {
 protected:
  // An update is announced in every test, so a count of zero information requests means that the
  // wizard did not ask, not that there was nothing to fetch.
  RightsFlow() { Announce({}); }
  // The program folder as the flow probes it, and as the box shows it.
  std::string ProbedDir() { return DirectoryPart(fake.ResolvePath(programFile)); }
  // Cuts the trailing slash that ProbedDir carries: "/tmp/x/Vellumark/" is shown as
  // "/tmp/x/Vellumark". Keys of fake.unwritable need the form with the slash.
  std::string ShownDir() { return ProbedDir().substr(0, ProbedDir().size() - 1); }
  std::vector<std::string> Arguments() const { return {"-enableUpdate", programFile}; }
};

// One path through the boxes. The answers are used up in order by the boxes that ask something,
// "warning" and "offer"; "ask" and "failed" have only an OK button or need no choice, so they have
// no entry there.
struct RefusalCase {
  const char* name;
  bool admin;
  bool elevation;
  std::deque<MsgResult> answers;
  FileResult restart;
  // The boxes in order: "warning", "offer", "ask" (no elevation) or "failed".
  std::vector<std::string> boxes;
  bool restartAsked;
};

class Refusals : public RightsFlow, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, StopBeforeTheServerIsAskedAndChangeNothing) {
  const RefusalCase& c = GetParam();
  fake.isAdmin = c.admin;
  fake.elevationAvailable = c.elevation;
  fake.restartResult = c.restart;
  // The refusal is set on the folder alone, so it holds whatever c.admin says; being an
  // administrator only decides whether the warning comes first.
  fake.unwritable[ProbedDir()] = EACCES;
  user.answers = c.answers;
  // Taken before the wizard opens, so that anything it leaves behind, from opening to closing,
  // shows up in the comparison at the end.
  const auto before = dir.List();
  auto w = Open();
  w->ClickNext();

  const std::string cause = Refusal(ShownDir(), "Keine Berechtigung");
  // Fatal on a mismatch, because the loop below indexes the messages by the expected boxes.
  ASSERT_EQ(user.messages.size(), c.boxes.size());
  for (std::size_t i = 0; i < c.boxes.size(); ++i) {
    const ShownMessage& box = user.messages[i];
    const std::string& kind = c.boxes[i];
    // The captions differ by a space: the warning says "AutoUpdate", the boxes about the folder
    // say "Auto Update".
    EXPECT_EQ(box.caption, kind == "warning" ? "AutoUpdate" : "Auto Update");
    if (kind == "warning") {
      EXPECT_EQ(box.text, kRightsWarning);
    } else if (kind == "offer") {
      EXPECT_EQ(box.text, cause + kOffer);
      EXPECT_EQ(box.icon, MsgIcon::Question);
      EXPECT_EQ(box.buttons, MsgButtons::YesNo);
    } else if (kind == "ask") {
      EXPECT_EQ(box.text, cause + kAskAdministrator);
      EXPECT_EQ(box.icon, MsgIcon::Error);
      EXPECT_EQ(box.buttons, MsgButtons::Ok);
    } else {
      EXPECT_EQ(box.text, "Das Updateprogramm konnte nicht mit Administratorrechten gestartet "
                          "werden.\rFehler: " + c.restart.reason);
      EXPECT_EQ(box.icon, MsgIcon::Error);
    }
  }
  if (c.restartAsked) {
    ASSERT_EQ(fake.restarts.size(), 1u);
    EXPECT_EQ(fake.restarts[0].program, "/opt/vellumark/Update.bin");
    EXPECT_EQ(fake.restarts[0].args, Arguments());
  } else {
    EXPECT_TRUE(fake.restarts.empty());
  }
  // Every case ends the program, whether the restart was accepted, declined, impossible or failed.
  EXPECT_FALSE(w->view.open);
  EXPECT_TRUE(w->flow.EndRequested());
  EXPECT_EQ(InformationRequests(), 0u);
  EXPECT_EQ(ReadFileBytes(programFile), "alte Version");
  EXPECT_EQ(dir.List(), before);
}

// The last two rows differ in the error kind of the restart: EIO brings a second box with the
// reason, whereas ECANCELED, a prompt the user refused, ends the wizard without one. An empty {}
// for the restart is the default result, after which no "failed" box is expected.
INSTANTIATE_TEST_SUITE_P(
    , Refusals,
    ::testing::Values(
        RefusalCase{"OfferTaken", true, true, {MsgResult::Yes}, {}, {"offer"}, true},
        RefusalCase{"OfferDeclined", true, true, {MsgResult::No}, {}, {"offer"}, false},
        RefusalCase{"NoElevationHere", true, false, {}, {}, {"ask"}, false},
        RefusalCase{"WarnedFirstThenOffered", false, true, {MsgResult::Yes, MsgResult::Yes}, {},
                    {"warning", "offer"}, true},
        RefusalCase{"WarningDeclined", false, true, {MsgResult::No}, {}, {"warning"}, false},
        RefusalCase{"RestartFailed", true, true, {MsgResult::Yes},
                    FileResult::Failed(EIO, GermanErrorText(EIO)), {"offer", "failed"}, true},
        RefusalCase{"SystemPromptRefused", true, true, {MsgResult::Yes},
                    FileResult::Failed(ECANCELED, "abgelehnt"), {"offer"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RightsFlow, TheSystemsOwnReasonIsShownWhenItIsNotAMissingRight) {
  // A read-only file system is no question of rights, so the box must carry the system's text for
  // EROFS instead of "Keine Berechtigung".
  fake.unwritable[ProbedDir()] = EROFS;
  auto w = Open();
  w->ClickNext();
  ASSERT_EQ(user.messages.size(), 1u);
  EXPECT_EQ(user.messages[0].text, Refusal(ShownDir(), GermanErrorText(EROFS)) + kAskAdministrator);
}

// The restarted wizard needs the installation's lock, which this wizard holds while it is open.
// The lock must therefore be given up before the restart is requested, or the new process would
// find the installation busy.
TEST_F(RightsFlow, TheRestartFindsThisInstallationsLockFree) {
  fake.unwritable[ProbedDir()] = EPERM;
  fake.elevationAvailable = true;
  user.answers = {MsgResult::Yes};
  bool checked = false;
  // Runs at the moment of the restart and plays the new process by opening a session on the same
  // folder. The flag proves that the callback ran at all.
  fake.onRestart = [&] {
    InstallSession next(ProbedDir());
    EXPECT_EQ(next.state(), InstallSession::State::Ready);
    checked = true;
  };
  auto w = Open();
  // While this wizard is open, a second one for the same installation is turned away.
  {
    // Sits in a block of its own, so this session is gone before the click that leads to the
    // restart.
    InstallSession second(ProbedDir());
    EXPECT_EQ(second.state(), InstallSession::State::Busy);
  }
  w->ClickNext();
  EXPECT_TRUE(checked);
  ASSERT_EQ(user.messages.size(), 1u);
  EXPECT_EQ(user.messages[0].text, Refusal(ShownDir(), "Keine Berechtigung") + kOffer);
}

TEST_F(RightsFlow, AWritableFolderIsProbedAndTheOfferFollowsWithoutABox) {
  auto w = Open();
  w->ClickNext();
  EXPECT_TRUE(user.messages.empty());
  EXPECT_EQ(w->flow.CurrentPage(), Page::step1);
  // Exactly one probe, of the program folder, up to the offer; folders of the targets are not
  // probed until the user starts the run.
  EXPECT_EQ(fake.probes, std::vector<std::string>{ProbedDir()});
  // The real probe left nothing in the program folder.
  for (const auto& entry : fs::directory_iterator(ProbedDir()))
    EXPECT_EQ(entry.path().filename().string().find(".vellumark-probe"), std::string::npos)
        << entry.path();
}

TEST_F(RightsFlow, ATargetFolderThatCannotBeChangedStopsTheRunBeforeItStarts) {
  fs::create_directories(ProbedDir() + "doc");
  WriteFile(ProbedDir() + "doc/help.txt", "alte Hilfe");
  server.Route("/files/vellumark", Reply::Ok("neue Version"));
  server.Route("/files/help.txt", Reply::Ok("Hilfe"));
  Announcement a;
  a.files = {server.Url("/files/vellumark") + ";%VELLUMARK_PATH%vellumark",
             server.Url("/files/help.txt") + ";%VELLUMARK_PATH%doc/help.txt"};
  Announce(a);
  // Only the subfolder refuses. The first click, which probes the program folder, therefore
  // passes, and the second one stops at "doc/".
  fake.unwritable[ProbedDir() + "doc/"] = EACCES;
  fake.elevationAvailable = true;
  user.answers = {MsgResult::Yes};
  auto w = Open();
  w->ClickNext();
  ASSERT_EQ(w->flow.CurrentPage(), Page::step1);
  EXPECT_TRUE(user.messages.empty());

  w->ClickNext();
  ASSERT_EQ(user.messages.size(), 1u);
  EXPECT_EQ(user.messages[0].text, Refusal(ShownDir() + "/doc", "Keine Berechtigung") + kOffer);
  ASSERT_EQ(fake.restarts.size(), 1u);
  EXPECT_EQ(fake.restarts[0].args, Arguments());
  EXPECT_FALSE(w->view.open);
  EXPECT_NE(w->flow.CurrentPage(), Page::step2);
  // An empty log and a page other than step2 show that the run was never begun, so there is
  // nothing to roll back.
  EXPECT_TRUE(w->flow.LogLines().empty());
  // rfind with position 0 gives 0 only if the path starts with "/files/", so this rules out a
  // download of either file.
  for (const auto& r : server.Requests()) EXPECT_NE(r.path.rfind("/files/", 0), 0u) << r.path;
  EXPECT_EQ(ReadFileBytes(programFile), "alte Version");
  EXPECT_EQ(ReadFileBytes(ProbedDir() + "doc/help.txt"), "alte Hilfe");
}

TEST(RunFolders, TheProgramFolderThenTheNearestExistingFolderOfEachTargetOnce) {
  TempDir dir;
  FakePlatform fake;
  // Declared after the fake, and so destroyed before it.
  ScopedPlatform installed(fake);
  const std::string p = dir.Path() + "App/";
  // Only "doc", "doc/de" and "lib" exist; "doc/neu" and "plugins" are left out so that the search
  // has to climb to a parent.
  fs::create_directories(p + "doc/de");
  fs::create_directories(p + "lib");
  struct Case {
    const char* name;
    std::vector<std::string> targets;  // relative to the program folder
    std::vector<std::string> folders;
  };
  // The result keeps the order of first appearance, with the program folder ahead. In the third
  // case "doc/neu/tief/x" climbs to "doc/", while "plugins/y" climbs to the program folder, which
  // is already listed and not repeated.
  const Case cases[] = {
      {"only the program folder", {"app", "readme.txt"}, {""}},
      {"existing subfolders once each", {"doc/a", "lib/b", "doc/c", "doc/de/d"}, {"", "doc/", "lib/", "doc/de/"}},
      {"a missing folder: where it is made", {"doc/neu/tief/x", "plugins/y"}, {"", "doc/"}},
      {"an invalid target is left to the run", {"", "lib/z"}, {"", "lib/"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> targets;
    // An empty target stays empty; with the prefix it would become the program folder's own path
    // and no longer be invalid.
    for (const auto& t : c.targets) targets.push_back(t.empty() ? "" : p + t);
    std::vector<std::string> expected;
    for (const auto& f : c.folders) expected.push_back(p + f);
    EXPECT_EQ(RunFolders(p, targets), expected) << c.name;
  }
}

TEST(CheckWriteAccess, NamesTheFirstFolderThatRefusesWithItsReason) {
  TempDir dir;
  FakePlatform fake;
  ScopedPlatform installed(fake);
  // Two folders refuse for different reasons, so the result shows which of them was reported.
  fake.unwritable[dir.Path() + "b/"] = EPERM;
  fake.unwritable[dir.Path() + "c/"] = EROFS;
  EXPECT_TRUE(CheckWriteAccess({dir.Path()}));
  const FolderAccess refused = CheckWriteAccess({dir.Path(), dir.Path() + "b/", dir.Path() + "c/"});
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.kind, EPERM);
  EXPECT_EQ(refused.reason, "Keine Berechtigung");
  EXPECT_EQ(refused.folder, dir.Path() + "b/");
  // One probe from the first call and two from the second, which ends at "b/"; going on to "c/"
  // would make it four.
  EXPECT_EQ(fake.probes.size(), 3u) << "stops at the first refusal";
}

}  // namespace
}  // namespace vel::test
