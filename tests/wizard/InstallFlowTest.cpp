// The installation as the window runs it: pages and buttons after success and after a
// rollback, the log copied to the clipboard, the progress bar during a real download,
// and a close request during a download.
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>

#include "tests/wizard/SlowServer.h"
#include "tests/wizard/WizardFixture.h"

namespace vel::test {
namespace {

const char* const kFailureLine =
    "Leider ist während dem Update ein Fehler aufgetreten. Das Update konnte NICHT durchgeführt werden.";

class InstallFlow : public WizardFixture {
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

  // From the welcome page through the offer into the run; returns when the run has ended.
  std::unique_ptr<TfrmMain> RunToEnd() {
    auto form = Open();
    ClickNext(*form);
    EXPECT_EQ(form->CurrentPage(), "step1");
    ClickNext(*form);
    return form;
  }
};

TEST_F(InstallFlow, SuccessEndsOnTheFinishedPageWithTheFilesReplaced) {
  AnnounceTwoFiles(server.Url("/files/help.txt"));
  auto form = RunToEnd();
  const FormUi& ui = form->Ui();
  EXPECT_EQ(form->CurrentPage(), "updateFinished");
  EXPECT_TRUE(ui.btNext->isEnabled());
  EXPECT_EQ(ui.btNext->text().toStdString(), "Beenden");
  EXPECT_TRUE(ui.btCopyLog->isHidden());
  EXPECT_EQ(ReadFileBytes(programFile), "neue Version");
  EXPECT_EQ(ReadFileBytes(programDir + "doc/help.txt"), "Hilfe");
  const auto log = LogLines(*form);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "Beginne Download von " + server.Url("/files/vellumark"));
  EXPECT_TRUE(fake.messages.empty());

  ClickNext(*form);
  EXPECT_FALSE(form->isVisible());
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

  auto form = Open({"-enableUpdate", link});
  ClickNext(*form);
  ASSERT_EQ(form->CurrentPage(), "step1");
  const std::string realDir = fs::canonical(programDir).string() + "/";
  EXPECT_EQ(form->Ui().lblProgramDir->toolTip().toStdString(), realDir);
  EXPECT_EQ(form->Ui().lblOwnVersion->text().toStdString(), "1.0.0.0");
  ClickNext(*form);

  EXPECT_EQ(form->CurrentPage(), "updateFinished");
  EXPECT_EQ(ReadFileBytes(programFile), "neue Version");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "../Vellumark/vellumark");
  EXPECT_EQ(fs::directory_iterator(dir.Path() + "bin")->path().filename(), "vellumark");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() + "bin"), fs::directory_iterator()), 1);
  const auto log = LogLines(*form);
  EXPECT_NE(std::find(log.begin(), log.end(), "Installiere " + realDir + "vellumark"), log.end());
}

TEST_F(InstallFlow, FailedDownloadRollsBackAndTheLogCopiesWithCrLf) {
  AnnounceTwoFiles(server.Url("/files/fehlt"));
  auto form = RunToEnd();
  const FormUi& ui = form->Ui();
  EXPECT_EQ(form->CurrentPage(), "step2");
  EXPECT_TRUE(ui.btNext->isEnabled());
  EXPECT_EQ(ui.btNext->text().toStdString(), "Beenden");
  EXPECT_TRUE(ui.btCopyLog->isVisible());
  EXPECT_EQ(ReadFileBytes(programFile), "alte Version");
  EXPECT_FALSE(fake.FileExists(programDir + "doc/help.txt"));

  QTest::mouseClick(ui.btCopyLog, Qt::LeftButton);
  ASSERT_EQ(fake.clipboard.size(), 1u);
  const std::string& copied = fake.clipboard[0];
  std::string expected;
  for (const auto& line : LogLines(*form)) expected += line + "\r\n";
  EXPECT_EQ(copied, expected);
  const std::string tail = std::string(kFailureLine) + "\r\n";
  ASSERT_GE(copied.size(), tail.size());
  EXPECT_EQ(copied.substr(copied.size() - tail.size()), tail);
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].text, "Das Logfile wurde in die Zwischenablage kopiert.");
  EXPECT_EQ(fake.messages[0].caption, "Auto Update");
  EXPECT_EQ(fake.messages[0].icon, MsgIcon::Information);

  ClickNext(*form);
  EXPECT_FALSE(form->isVisible());
}

TEST_F(InstallFlow, ClipboardFailureIsReportedAndNotConfirmed) {
  AnnounceTwoFiles(server.Url("/files/fehlt"));
  auto form = RunToEnd();
  fake.clipboardFails = true;
  QTest::mouseClick(form->Ui().btCopyLog, Qt::LeftButton);
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].text, "Die Zwischenablage ist nicht verfügbar.");
  EXPECT_EQ(fake.messages[0].caption, "Update");
  EXPECT_EQ(fake.messages[0].icon, MsgIcon::Error);
  EXPECT_EQ(form->CurrentPage(), "step2");
}

TEST_F(InstallFlow, AnErrorDuringTheRunEndsItCleanlyWithBeendenEnabled) {
  AnnounceTwoFiles(server.Url("/files/help.txt"));
  auto form = Open();
  ClickNext(*form);
  ASSERT_EQ(form->CurrentPage(), "step1");
  fake.FailOn(FakeOp::OpenForDownload, "");  // no download can be staged
  ClickNext(*form);

  const FormUi& ui = form->Ui();
  EXPECT_TRUE(fake.messages.empty()) << "the run reports in its log, not through a box";
  EXPECT_EQ(LogLines(*form).back(), kFailureLine);
  EXPECT_EQ(form->CurrentPage(), "step2");
  EXPECT_TRUE(ui.btNext->isEnabled());
  EXPECT_EQ(ui.btNext->text().toStdString(), "Beenden");
  EXPECT_TRUE(ui.btCopyLog->isVisible());
  EXPECT_EQ(ReadFileBytes(programFile), "alte Version");
}

// What the window looked like at moments during the run.
struct Sample {
  int maximum;
  int value;
  bool nextEnabled;
};

TEST_F(InstallFlow, ProgressBarFollowsARealDownloadWhileTheWindowStaysAlive) {
  const std::string body(256 * 1024, 'v');
  SlowServer slow(body, 16, std::chrono::milliseconds(40));
  Announcement a;
  a.files = {slow.Url("/vellumark") + ";%VELLUMARK_PATH%vellumark"};
  Announce(a);
  auto form = Open();
  ClickNext(*form);
  ASSERT_EQ(form->CurrentPage(), "step1");

  const FormUi& ui = form->Ui();
  std::vector<Sample> samples;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    samples.push_back({ui.ProgressBar1->maximum(), ui.ProgressBar1->value(), ui.btNext->isEnabled()});
    ClickNext(*form);  // a second press must not start anything
  });
  sampler.start(15);
  ClickNext(*form);
  sampler.stop();

  EXPECT_EQ(form->CurrentPage(), "updateFinished");
  EXPECT_EQ(ReadFileBytes(programFile), body);
  EXPECT_EQ(ui.ProgressBar1->maximum(), static_cast<int>(body.size()));
  EXPECT_EQ(ui.ProgressBar1->value(), static_cast<int>(body.size()));
  ASSERT_GE(samples.size(), 3u) << "the window was not kept alive during the download";
  bool between = false;
  int last = 0;
  for (const Sample& s : samples) {
    EXPECT_FALSE(s.nextEnabled);
    EXPECT_EQ(s.maximum, static_cast<int>(body.size()));
    EXPECT_GE(s.value, last);
    last = s.value;
    between = between || (s.value > 0 && s.value < static_cast<int>(body.size()));
  }
  EXPECT_TRUE(between) << "no intermediate progress was shown";
  EXPECT_EQ(InformationRequests(), 1u);
}

struct CloseCase {
  const char* name;
  bool secondFileMissing;
  const char* page;
};

class CloseDuringDownload : public InstallFlow, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseDuringDownload, RunGoesToItsEndThenTheWindowCloses) {
  SlowServer slow(std::string(64 * 1024, 'n'), 8, std::chrono::milliseconds(40));
  Announcement a;
  a.files = {slow.Url("/vellumark") + ";%VELLUMARK_PATH%vellumark",
             (GetParam().secondFileMissing ? server.Url("/fehlt") : slow.Url("/help.txt")) +
                 ";%VELLUMARK_PATH%doc/help.txt"};
  Announce(a);
  auto form = Open();
  ClickNext(*form);
  ASSERT_EQ(form->CurrentPage(), "step1");

  bool stillOpenAfterClose = false;
  QTimer::singleShot(100, [&] {
    form->close();
    stillOpenAfterClose = form->isVisible();
  });
  ClickNext(*form);

  EXPECT_TRUE(stillOpenAfterClose);
  EXPECT_EQ(form->CurrentPage(), GetParam().page);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(form->EndRequested());
  const auto log = LogLines(*form);
  ASSERT_FALSE(log.empty());
  if (GetParam().secondFileMissing) {
    EXPECT_EQ(log.back(), kFailureLine);
    EXPECT_EQ(ReadFileBytes(programFile), "alte Version");
  } else {
    EXPECT_EQ(ReadFileBytes(programFile), std::string(64 * 1024, 'n'));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseDuringDownload,
                         ::testing::Values(CloseCase{"AfterSuccess", false, "updateFinished"},
                                           CloseCase{"AfterRollback", true, "step2"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vel::test
