// The installation as the flow hosts it, drawn by the test view: pages and buttons after
// success and after a rollback, the log copied to the clipboard, the progress bar and the
// status line during a real download, the window alive in every phase of the run, and
// the close rules during a run.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/crypto/Sha256.h"
#include "install/Journal.h"
#include "tests/wizard/FlowFixture.h"
#include "tests/wizard/SlowServer.h"

namespace vel::test {
namespace {

const char* const kFailureLine =
    "Leider ist während dem Update ein Fehler aufgetreten. Das Update konnte NICHT durchgeführt werden.";

std::string CopiedForm(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class InstallFlow : public FlowFixture {
 protected:
  // Two files: the program (replaced) and a help file in a new folder (added).
  void AnnounceTwoFiles(const std::string& secondUrl) {
    server.Route("/files/vellumark", Reply::Ok("neue Version"));
    server.Route("/files/help.txt", Reply::Ok("Hilfe"));
    Announcement a;
    a.files = {server.Url("/files/vellumark") + ";%VELLUMARK_PATH%vellumark",
               secondUrl + ";%VELLUMARK_PATH%doc/help.txt"};
    Announce(a);
  }

  // From the welcome page to the offer.
  std::unique_ptr<Wizard> OpenOnOffer() {
    auto w = Open();
    w->ClickNext();
    EXPECT_EQ(w->flow.CurrentPage(), Page::step1);
    return w;
  }
  // Through the offer into the run; returns when the run has ended.
  std::unique_ptr<Wizard> RunToEnd() {
    auto w = OpenOnOffer();
    w->ClickNext();
    return w;
  }
};

TEST_F(InstallFlow, SuccessEndsOnTheFinishedPageWithTheFilesReplaced) {
  AnnounceTwoFiles(server.Url("/files/help.txt"));
  auto w = RunToEnd();
  const TestView& view = w->view;
  EXPECT_EQ(w->flow.CurrentPage(), Page::updateFinished);
  EXPECT_EQ(view.page, Page::updateFinished);
  EXPECT_TRUE(view.nextEnabled);
  EXPECT_EQ(view.nextCaption, "Beenden");
  EXPECT_FALSE(view.copyLogVisible);
  EXPECT_EQ(ReadFileBytes(programFile), "neue Version");
  EXPECT_EQ(ReadFileBytes(programDir + "doc/help.txt"), "Hilfe");
  ASSERT_FALSE(view.log.empty());
  EXPECT_EQ(view.log, w->flow.LogLines());
  EXPECT_EQ(view.log.front(), "Beginne Download von " + server.Url("/files/vellumark"));
  EXPECT_EQ(view.Label(ViewLabel::lblStatus), "Das Update wurde durchgeführt.");
  EXPECT_TRUE(user.messages.empty());
  EXPECT_FALSE(w->flow.RunActive());

  w->ClickNext();
  EXPECT_FALSE(view.open);
}

// Vellumark started through a link elsewhere (bin/vellumark -> ../Vellumark/vellumark):
// the program itself is updated and the offer names its folder; the link stays a link.
TEST_F(InstallFlow, StartedThroughALinkTheRealInstallationIsUpdated) {
  namespace fs = std::filesystem;
  const std::string link = dir.Path() + "bin/vellumark";
  fs::create_directories(dir.Path() + "bin");
  fs::create_symlink("../Vellumark/vellumark", link);
  server.Route("/files/vellumark", Reply::Ok("neue Version"));
  Announcement a;
  a.files = {server.Url("/files/vellumark") + ";%VELLUMARK_PATH%vellumark"};
  Announce(a);

  auto w = Open({"-enableUpdate", link});
  w->ClickNext();
  ASSERT_EQ(w->flow.CurrentPage(), Page::step1);
  const std::string realDir = fs::canonical(programDir).string() + "/";
  EXPECT_EQ(w->view.Label(ViewLabel::lblProgramDir), realDir);
  EXPECT_EQ(w->view.Label(ViewLabel::lblOwnVersion), "1.0.0.0");
  w->ClickNext();

  EXPECT_EQ(w->flow.CurrentPage(), Page::updateFinished);
  EXPECT_EQ(ReadFileBytes(programFile), "neue Version");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "../Vellumark/vellumark");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() + "bin"), fs::directory_iterator()), 1);
  EXPECT_TRUE(Contains(w->view.log, "Installiere " + realDir + "vellumark"));
}

TEST_F(InstallFlow, FailedDownloadRollsBackAndTheLogCopiesWithCrLf) {
  AnnounceTwoFiles(server.Url("/files/fehlt"));
  auto w = RunToEnd();
  const TestView& view = w->view;
  EXPECT_EQ(w->flow.CurrentPage(), Page::step2);
  EXPECT_TRUE(view.nextEnabled);
  EXPECT_EQ(view.nextCaption, "Beenden");
  EXPECT_TRUE(view.copyLogVisible);
  EXPECT_EQ(view.Label(ViewLabel::lblStatus), "Das Update wurde nicht durchgeführt.");
  EXPECT_EQ(ReadFileBytes(programFile), "alte Version");
  EXPECT_FALSE(fake.FileExists(programDir + "doc/help.txt"));

  w->flow.btCopyLogClick();
  ASSERT_EQ(user.clipboard.size(), 1u);
  const std::string& copied = user.clipboard[0];
  EXPECT_EQ(copied, CopiedForm(view.log));
  const std::string tail = std::string(kFailureLine) + "\r\n";
  ASSERT_GE(copied.size(), tail.size());
  EXPECT_EQ(copied.substr(copied.size() - tail.size()), tail);
  ASSERT_EQ(user.messages.size(), 1u);
  EXPECT_EQ(user.messages[0].text, "Das Logfile wurde in die Zwischenablage kopiert.");
  EXPECT_EQ(user.messages[0].caption, "Auto Update");
  EXPECT_EQ(user.messages[0].icon, MsgIcon::Information);

  w->ClickNext();
  EXPECT_FALSE(view.open);
}

TEST_F(InstallFlow, ClipboardFailureIsReportedAndNotConfirmed) {
  AnnounceTwoFiles(server.Url("/files/fehlt"));
  auto w = RunToEnd();
  user.clipboardFails = true;
  w->flow.btCopyLogClick();
  ASSERT_EQ(user.messages.size(), 1u);
  EXPECT_EQ(user.messages[0].text, "Die Zwischenablage ist nicht verfügbar.");
  EXPECT_EQ(user.messages[0].caption, "Update");
  EXPECT_EQ(user.messages[0].icon, MsgIcon::Error);
  EXPECT_EQ(w->flow.CurrentPage(), Page::step2);
}

// A file that is already the listed one is neither counted in the offer nor fetched.
TEST_F(InstallFlow, TheOfferCountsOnlyWhatTravelsAndAFileUpToDateStays) {
  namespace fs = std::filesystem;
  const std::string same = "Lizenz, unverändert";
  fs::create_directories(programDir + "doc");
  {
    std::ofstream out(programDir + "doc/license.txt", std::ios::binary);
    out << same;
  }
  const std::string fresh = "neue Version";
  server.Route("/files/vellumark", Reply::Ok(fresh));
  server.Route("/files/license.txt", Reply::Ok(same));
  Announcement a;
  a.files = {server.Url("/files/vellumark") + ";%VELLUMARK_PATH%vellumark;" + Sha256::Hex(fresh) +
                 ";" + std::to_string(fresh.size()),
             server.Url("/files/license.txt") + ";%VELLUMARK_PATH%doc/license.txt;" +
                 Sha256::Hex(same) + ";" + std::to_string(same.size())};
  Announce(a);

  auto w = OpenOnOffer();
  EXPECT_EQ(w->view.Label(ViewLabel::lblDownloadSize), "Download: 12 Bytes statt 32 Bytes");
  w->ClickNext();
  EXPECT_EQ(w->flow.CurrentPage(), Page::updateFinished);
  EXPECT_EQ(ReadFileBytes(programFile), fresh);
  EXPECT_EQ(ReadFileBytes(programDir + "doc/license.txt"), same);
  EXPECT_TRUE(Contains(w->view.log, programDir + "doc/license.txt ist bereits aktuell."));
  for (const RecordedRequest& r : server.Requests()) EXPECT_NE(r.path, "/files/license.txt");
}

TEST_F(InstallFlow, AnErrorDuringTheRunEndsItCleanlyWithBeendenEnabled) {
  AnnounceTwoFiles(server.Url("/files/help.txt"));
  auto w = OpenOnOffer();
  fake.FailOn(FakeOp::OpenForDownload, "");  // no download can be staged
  w->ClickNext();

  const TestView& view = w->view;
  EXPECT_TRUE(user.messages.empty()) << "the run reports in its log, not through a box";
  EXPECT_EQ(view.log.back(), kFailureLine);
  EXPECT_EQ(w->flow.CurrentPage(), Page::step2);
  EXPECT_TRUE(view.nextEnabled);
  EXPECT_EQ(view.nextCaption, "Beenden");
  EXPECT_TRUE(view.copyLogVisible);
  EXPECT_EQ(ReadFileBytes(programFile), "alte Version");
}

// What the window showed at moments during the run.
struct Sample {
  std::int64_t maximum;
  std::int64_t value;
  bool nextEnabled;
};

TEST_F(InstallFlow, ProgressFollowsARealDownloadWhileNextStaysDisabled) {
  const std::string body(256 * 1024, 'v');
  SlowServer slow(body, 16, std::chrono::milliseconds(40));
  Announcement a;
  a.files = {slow.Url("/vellumark") + ";%VELLUMARK_PATH%vellumark"};
  Announce(a);
  auto w = OpenOnOffer();

  TestView& view = w->view;
  std::vector<Sample> samples;
  view.whileHandlingEvents = [&] {
    if (w->flow.CurrentPage() != Page::step2) return;
    samples.push_back({view.progressMax, view.progressValue, view.nextEnabled});
    w->flow.btNextClick();  // a second press must not start anything
  };
  w->ClickNext();
  view.whileHandlingEvents = nullptr;

  EXPECT_EQ(w->flow.CurrentPage(), Page::updateFinished);
  EXPECT_EQ(ReadFileBytes(programFile), body);
  EXPECT_EQ(view.progressMax, static_cast<std::int64_t>(body.size()));
  EXPECT_EQ(view.progressValue, static_cast<std::int64_t>(body.size()));
  ASSERT_GE(samples.size(), 3u) << "the window was not kept alive during the download";
  bool between = false;
  std::int64_t last = 0;
  for (const Sample& s : samples) {
    EXPECT_FALSE(s.nextEnabled);
    if (s.maximum != static_cast<std::int64_t>(body.size())) continue;  // before the answer came
    EXPECT_GE(s.value, last);
    last = s.value;
    between = between || (s.value > 0 && s.value < static_cast<std::int64_t>(body.size()));
  }
  EXPECT_TRUE(between) << "no intermediate progress was shown";
  EXPECT_EQ(InformationRequests(), 1u);
  // One file of unannounced size: its answer gives the total.
  bool amountOfTotal = false;
  for (const std::string& line : view.statusLines)
    amountOfTotal = amountOfTotal || (line.rfind("Datei 1 von 1 \u00b7 ", 0) == 0 &&
                                      line.find(" von 256 KB") != std::string::npos);
  EXPECT_TRUE(amountOfTotal);
}

// The run goes on in step with the window: at each report the test acts as a user
// would. In every phase the log already shows the phase's lines, the status line says
// where the run stands, and copying the log works.
TEST_F(InstallFlow, EveryPhaseKeepsTheWindowAliveAndItsLinesAppearAsTheyHappen) {
  AnnounceTwoFiles(server.Url("/files/help.txt"));
  clock = [] { return 0.0; };  // no rate, no time left: the lines stay as the table says
  auto w = OpenOnOffer();
  TestView& view = w->view;
  struct Seen {
    std::string status;
    std::string lastLine;
  };
  std::vector<Seen> seen;
  std::size_t copies = 0;
  bool copiedWhole = true;
  bool nextAfterReport = false;
  view.lockstep = true;
  view.whileHandlingEvents = [&] {
    if (!w->flow.RunActive()) return;
    const std::string status = view.Label(ViewLabel::lblStatus);
    if (!seen.empty() && seen.back().status == status) return;
    seen.push_back({status, view.log.empty() ? "" : view.log.back()});
    w->flow.btCopyLogClick();
    ++copies;
    copiedWhole = copiedWhole && !user.clipboard.empty() && user.clipboard.back() == CopiedForm(view.log);
    // The success page is up while the run still removes the old files: Beenden now
    // ends the program as soon as the run is through.
    if (view.page == Page::updateFinished && view.nextEnabled && !nextAfterReport) {
      nextAfterReport = true;
      w->ClickNext();
      EXPECT_TRUE(view.open);
    }
  };
  w->ClickNext();

  auto statusAt = [&](const std::string& status) -> const Seen* {
    for (const Seen& s : seen)
      if (s.status == status) return &s;
    return nullptr;
  };
  // Both downloads begin at once; the status line names the lowest file still under
  // way, which depends on which answer comes first.
  const Seen* downloading = nullptr;
  for (const Seen& s : seen)
    if (!downloading && s.status.rfind("Datei ", 0) == 0) downloading = &s;
  ASSERT_NE(downloading, nullptr) << "the window was not alive while downloading";
  EXPECT_EQ(downloading->lastLine.rfind("Beginne Download von " + server.Url("/files/"), 0), 0u)
      << downloading->status;
  const struct {
    std::string status;
    std::string lastLine;  // the log's last line when the window saw the phase under way
  } phases[] = {
      {"Alte Programmdateien werden gesichert: Datei 1 von 2",
       "Alte Programmdateien sichern (für eventuelles Rollback)."},
      {"Die Dateien werden auf den Datenträger geschrieben ...",
       "Alte Programmdateien sichern (für eventuelles Rollback)."},
      {"Alte Programmdateien werden entfernt: Datei 1 von 2", "Lösche alte Programmdateien."},
      {"Neue Programmdateien werden installiert: Datei 2 von 2", "Installiere " + programDir + "vellumark"},
      {"Das Update wird abgeschlossen ...", w->flow.LogLines().back()},
      {"Das Update wurde durchgeführt.", w->flow.LogLines().back()},
  };
  for (const auto& phase : phases) {
    const Seen* s = statusAt(phase.status);
    ASSERT_NE(s, nullptr) << "the window was not alive while: " << phase.status;
    EXPECT_EQ(s->lastLine, phase.lastLine) << phase.status;
  }
  EXPECT_EQ(w->flow.LogLines().back().rfind("Lösche ", 0), 0u);
  EXPECT_GE(copies, std::size(phases) + 1);
  EXPECT_TRUE(copiedWhole);
  EXPECT_EQ(user.messages.size(), copies);

  EXPECT_TRUE(nextAfterReport);
  EXPECT_FALSE(view.open) << "Beenden during the last clean-up ends the program after it";
  EXPECT_TRUE(w->flow.EndRequested());
  EXPECT_EQ(ReadFileBytes(programFile), "neue Version");
  EXPECT_FALSE(std::filesystem::exists(MovedOld(JournalFolder(programDir), 1)))
      << "the old program is removed after the success page";
}

struct CloseCase {
  const char* name;
  bool secondFileMissing;
  Page page;
};

class CloseDuringDownload : public InstallFlow, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseDuringDownload, RunGoesToItsEndThenTheWindowCloses) {
  SlowServer slow(std::string(64 * 1024, 'n'), 8, std::chrono::milliseconds(40));
  Announcement a;
  a.files = {slow.Url("/vellumark") + ";%VELLUMARK_PATH%vellumark",
             (GetParam().secondFileMissing ? server.Url("/fehlt") : slow.Url("/help.txt")) +
                 ";%VELLUMARK_PATH%doc/help.txt"};
  Announce(a);
  auto w = OpenOnOffer();

  bool closeAsked = false;
  bool stillOpenAfterClose = false;
  w->view.whileHandlingEvents = [&] {
    if (closeAsked || w->view.progressValue == 0) return;
    closeAsked = true;
    w->CloseBox();
    stillOpenAfterClose = w->view.open;
  };
  w->ClickNext();

  EXPECT_TRUE(closeAsked);
  EXPECT_TRUE(stillOpenAfterClose);
  EXPECT_EQ(w->flow.CurrentPage(), GetParam().page);
  EXPECT_FALSE(w->view.open);
  EXPECT_TRUE(w->flow.EndRequested());
  ASSERT_FALSE(w->view.log.empty());
  if (GetParam().secondFileMissing) {
    EXPECT_EQ(w->view.log.back(), kFailureLine);
    EXPECT_EQ(ReadFileBytes(programFile), "alte Version");
  } else {
    EXPECT_EQ(ReadFileBytes(programFile), std::string(64 * 1024, 'n'));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseDuringDownload,
                         ::testing::Values(CloseCase{"AfterSuccess", false, Page::updateFinished},
                                           CloseCase{"AfterRollback", true, Page::step2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vel::test
