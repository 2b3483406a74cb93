// The Qt window draws what the flow decides and hands the user's actions to it: pages,
// buttons, labels, the log and the progress during a real run, the clipboard, Enter, the
// link, the close box, and Abbrechen while the search or the downloads trickle.
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <future>

#include "tests/wizard/SlowServer.h"
#include "tests/wizard/WizardFixture.h"
#include "wizard/FormTable.h"
#include "wizard/qt/ClickLabel.h"

namespace vel::test {
namespace {

// Drives the Qt wizard window with synthetic clicks and keys and compares what its widgets show
// with what the flow has decided. A test sets up the server's answers, opens the window and calls
// ClickNext, once to search and once more to leave the offer page. ClickNext comes back after the
// search or run it started has ended, so whatever happens in between is observed by timers that
// are armed before the click and fire while the window handles its events. The lambdas of these
// timers share the test's locals by reference and run on the window's thread.
std::string Text(const QLabel* label) { return label->text().toStdString(); }
std::string Text(const QPushButton* button) { return button->text().toStdString(); }
// The object name of the page the notebook shows.
std::string ShownPage(const qt::TfrmMain& form) {
  // Pages are told apart by their widget's object name, which has to equal PageName of the page.
  // CurrentPage is the form's own statement, so comparing both ways also notices a notebook that
  // did not follow.
  return form.Ui().notebook->currentWidget()->objectName().toStdString();
}

TEST_F(WizardFixture, ARefusedStartClosesTheWindow) {
  auto form = OpenWindow({});
  // An ASSERT, because the next line indexes the first message and must not run on an empty list.
  ASSERT_EQ(user.messages.size(), 1u);
  EXPECT_EQ(user.messages[0].caption, "Vellumark");
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(form->EndRequested());
}

TEST_F(WizardFixture, TheOfferIsDrawnWithVersionsAndFormattedInformation) {
  Announcement a;
  // Only "fett" is bold. The drawn text is "fett normal", with the bold run at characters 0 to 3
  // and "normal" from character 5 on.
  a.info = R"({\rtf1 {\b fett} normal})";
  Announce(a);
  auto form = OpenWindow();
  EXPECT_EQ(ShownPage(*form), PageName(Page::Standard));
  ClickNext(*form);
  const qt::FormUi& ui = form->Ui();
  EXPECT_EQ(ShownPage(*form), PageName(Page::step1));
  EXPECT_EQ(form->CurrentPage(), Page::step1);
  EXPECT_EQ(Text(ui.lblNewVersion), "1.4.0.2");
  EXPECT_EQ(Text(ui.lblOwnVersion), "1.0.0.0");
  // The tooltip has to carry the whole directory, whatever the label itself has room for.
  EXPECT_EQ(ui.lblProgramDir->toolTip().toStdString(), programDir);
  EXPECT_TRUE(ui.reInfo->isVisible());
  QTextCursor cursor(ui.reInfo->document());
  // charFormat describes the character before the cursor: position 1 looks at the "f" of "fett",
  // and position 7 below at the "o" of "normal".
  cursor.setPosition(1);
  EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
  cursor.setPosition(7);
  EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Normal);
  EXPECT_EQ(Text(ui.btNext), "Weiter >");
  EXPECT_TRUE(ui.btNext->isEnabled());
}

TEST_F(WizardFixture, PlainInformationIsDrawnLineByLine) {
  Announcement a;
  // #NL# stands for a line break inside the announcement's single-line value, and the window has
  // to show a real break in its place.
  a.info = "Neu in dieser Version:#NL#- Fehlerbehebungen";
  Announce(a);
  auto form = OpenWindow();
  ClickNext(*form);
  // The raw text keeps Qt's paragraph separator between lines, so it is turned into a newline
  // before the comparison. A break drawn as another kind of separator would still differ.
  QString shown = form->Ui().reInfo->document()->toRawText();
  shown.replace(QChar(QChar::ParagraphSeparator), QChar('\n'));
  EXPECT_EQ(shown.toStdString(), "Neu in dieser Version:\n- Fehlerbehebungen");
}

TEST_F(WizardFixture, EnterPressesNextUnlessAMultiLineTextHasTheFocus) {
  Announcement a;
  a.info = "Neu";
  Announce(a);
  auto form = OpenWindow();
  // Return stays with the multi-line welcome text. Had it reached Next, the search would have
  // started and the page would have changed.
  QTest::keyClick(form->Ui().Memo1, Qt::Key_Return);
  EXPECT_EQ(form->CurrentPage(), Page::Standard);
  form->Ui().btNext->setFocus();
  QTest::keyClick(form->Ui().btNext, Qt::Key_Return);
  EXPECT_EQ(form->CurrentPage(), Page::step1);
  // The offer page hands the focus to Next, so Enter goes on from there too.
  EXPECT_EQ(form->focusWidget(), form->Ui().btNext);
  form->Ui().reInfo->setFocus();
  // Key_Enter is the keypad's key, Key_Return above the main one. The window has to treat both
  // alike.
  QTest::keyClick(form->Ui().reInfo, Qt::Key_Enter);
  EXPECT_EQ(form->CurrentPage(), Page::step1);
}

TEST_F(WizardFixture, TheWebsiteLinkOpensOnAClick) {
  Announcement a;
  // A website without any files to download: the second click on Next then leads to the link page
  // instead of starting a run.
  a.website = "http://www.vellumark.example/download";
  Announce(a);
  auto form = OpenWindow();
  ClickNext(*form);
  ClickNext(*form);
  const qt::FormUi& ui = form->Ui();
  EXPECT_EQ(ShownPage(*form), PageName(Page::updateWebsite));
  EXPECT_EQ(Text(ui.lblUpdateWebsite), a.website);
  EXPECT_EQ(Text(ui.btNext), "Beenden");
  QTest::mouseClick(ui.lblUpdateWebsite, Qt::LeftButton);
  // Comparing the whole list shows that the click opened the address exactly once and that merely
  // showing the page opened nothing.
  EXPECT_EQ(fake.urlOpens, std::vector<std::string>{a.website});
  ClickNext(*form);
  EXPECT_FALSE(form->isVisible());
}

// What the window looked like at moments during the run.
struct Sample {
  int maximum;
  int value;
  // Next has to be disabled in each sample, while an intermediate progress and a status line need
  // to turn up in just one.
  bool nextEnabled;
  std::string status;
};

TEST_F(WizardFixture, ARunIsDrawnWhileTheWindowStaysAlive) {
  const std::string body(256 * 1024, 'v');
  SlowServer slow(body, 16, std::chrono::milliseconds(40));
  Announcement a;
  // An entry is the address, a semicolon and the target. %VELLUMARK_PATH% is replaced by the
  // program's directory, so this target is the file read back as programFile.
  a.files = {slow.Url("/vellumark") + ";%VELLUMARK_PATH%vellumark"};
  Announce(a);
  auto form = OpenWindow();
  ClickNext(*form);
  ASSERT_EQ(form->CurrentPage(), Page::step1);

  const qt::FormUi& ui = form->Ui();
  std::vector<Sample> samples;
  // Declared after the form and the samples, so it is destroyed before the things its lambda
  // refers to.
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    // Ticks before the run's page appears or after it has gone say nothing about the drawing of a
    // run and are dropped.
    if (ShownPage(*form) != PageName(Page::step2)) return;
    samples.push_back({ui.ProgressBar1->maximum(), ui.ProgressBar1->value(), ui.btNext->isEnabled(),
                       Text(ui.lblStatus)});
    ClickNext(*form);  // a second press must not start anything
  });
  sampler.start(15);
  ClickNext(*form);
  sampler.stop();

  EXPECT_EQ(ShownPage(*form), PageName(Page::updateFinished));
  EXPECT_TRUE(ui.btNext->isEnabled());
  EXPECT_EQ(Text(ui.btNext), "Beenden");
  // isHidden asks whether the button itself was hidden, independent of whether its parents are
  // visible.
  EXPECT_TRUE(ui.btCopyLog->isHidden());
  EXPECT_EQ(ReadFileBytes(programFile), body);
  // The bar counts bytes here: both maximum and value end at 262144 for the 256 KiB body.
  EXPECT_EQ(ui.ProgressBar1->maximum(), static_cast<int>(body.size()));
  EXPECT_EQ(ui.ProgressBar1->value(), static_cast<int>(body.size()));
  EXPECT_EQ(LogLines(*form), form->Flow().LogLines());
  ASSERT_GE(samples.size(), 3u) << "the window was not kept alive during the download";
  bool between = false;
  bool status = false;
  for (const Sample& s : samples) {
    EXPECT_FALSE(s.nextEnabled);
    // Strictly between the ends: a bar that jumped from 0 straight to 262144 would leave this
    // false.
    between = between || (s.maximum == static_cast<int>(body.size()) && s.value > 0 &&
                          s.value < static_cast<int>(body.size()));
    // Only the beginning is compared, as the rest of the line may change from sample to sample.
    // rfind with position 0 matches at the start or not at all.
    status = status || s.status.rfind("Datei 1 von 1 \u00b7 ", 0) == 0;
  }
  EXPECT_TRUE(between) << "no intermediate progress was shown";
  EXPECT_TRUE(status) << "no status line was shown";
  ClickNext(*form);
  EXPECT_FALSE(form->isVisible());
}

// The run's final wait used to freeze the window: now the window draws the phase and a
// click on the copy-log button copies the log while the run waits.
TEST_F(WizardFixture, TheLogIsCopiedWithAClickDuringTheFinalWait) {
  server.Route("/files/vellumark", Reply::Ok("neue Version"));
  Announcement a;
  a.files = {server.Url("/files/vellumark") + ";%VELLUMARK_PATH%vellumark"};
  Announce(a);
  auto form = OpenWindow();
  ClickNext(*form);
  ASSERT_EQ(form->CurrentPage(), Page::step1);

  const qt::FormUi& ui = form->Ui();
  // Written on the run's thread and read on the window's, hence atomic.
  std::atomic<bool> waiting{false};
  std::promise<void> clicked;
  std::future<void> click = clicked.get_future();
  fake.onSleep = [&](unsigned) {  // on the run's thread: holds the wait until the click
    waiting = true;
    // The limit turns a click that never comes into a failed assertion instead of a hang. Once the
    // promise is fulfilled, later sleeps return from here at once.
    click.wait_for(std::chrono::seconds(60));
  };
  bool copiedDuringWait = false;
  std::vector<std::string> logAtClick;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // The run's sleep and the drawn status line come from different threads, so both must have
    // arrived. The first condition also keeps set_value from being called twice, which would
    // throw.
    if (copiedDuringWait || !waiting || Text(ui.lblStatus) != "Das Update wird abgeschlossen ...") return;
    // Taken before the click, since the run may add lines afterwards that the clipboard cannot
    // contain.
    logAtClick = LogLines(*form);
    QTest::mouseClick(ui.btCopyLog, Qt::LeftButton);
    copiedDuringWait = true;
    clicked.set_value();
  });
  poll.start(10);
  ClickNext(*form);
  poll.stop();

  ASSERT_TRUE(copiedDuringWait);
  ASSERT_EQ(user.clipboard.size(), 1u);
  std::string expected;
  // Each line gets its own line break, the last one too: the lines "a" and "b" give "a\r\nb\r\n".
  for (const auto& line : logAtClick) expected += line + "\r\n";
  EXPECT_EQ(user.clipboard[0], expected);
  EXPECT_EQ(logAtClick.back().rfind("Lösche ", 0), 0u) << "the clean-up's lines are there before the wait";
  EXPECT_EQ(ShownPage(*form), PageName(Page::updateFinished));
}

TEST_F(WizardFixture, ARollbackIsDrawnAndTheLogCopiesWhatMemoLogShows) {
  server.Route("/files/vellumark", Reply::Ok("neue Version"));
  Announcement a;
  // The first file can be fetched, the second has no route on the server. One failure is enough to
  // undo the whole update, so the program file keeps its old content.
  a.files = {server.Url("/files/vellumark") + ";%VELLUMARK_PATH%vellumark",
             server.Url("/files/fehlt") + ";%VELLUMARK_PATH%doc/help.txt"};
  Announce(a);
  auto form = OpenWindow();
  ClickNext(*form);
  ClickNext(*form);
  const qt::FormUi& ui = form->Ui();
  // A failed run stays on the progress page, where the log can be read and copied, and Next
  // becomes the way out.
  EXPECT_EQ(ShownPage(*form), PageName(Page::step2));
  EXPECT_TRUE(ui.btNext->isEnabled());
  EXPECT_EQ(Text(ui.btNext), "Beenden");
  EXPECT_TRUE(ui.btCopyLog->isVisible());
  EXPECT_EQ(Text(ui.lblStatus), "Das Update wurde nicht durchgeführt.");

  QTest::mouseClick(ui.btCopyLog, Qt::LeftButton);
  ASSERT_EQ(user.clipboard.size(), 1u);
  std::string expected;
  for (const auto& line : LogLines(*form)) expected += line + "\r\n";
  EXPECT_EQ(user.clipboard[0], expected);
  EXPECT_EQ(ReadFileBytes(programFile), "alte Version");
}

TEST_F(WizardFixture, TheCloseBoxDuringARunWaitsForItsEnd) {
  SlowServer slow(std::string(64 * 1024, 'n'), 8, std::chrono::milliseconds(40));
  Announcement a;
  a.files = {slow.Url("/vellumark") + ";%VELLUMARK_PATH%vellumark"};
  Announce(a);
  auto form = OpenWindow();
  ClickNext(*form);
  ASSERT_EQ(form->CurrentPage(), Page::step1);

  bool stillOpenAfterClose = false;
  // Fires inside the ClickNext below, while the download is still going on. The run has to outlast
  // the 100 ms, because the lambda refers to this test's locals.
  QTimer::singleShot(100, [&] {
    form->close();
    // Read right after close() returns: the request is noted, but the window must still be there
    // for the run.
    stillOpenAfterClose = form->isVisible();
  });
  ClickNext(*form);

  EXPECT_TRUE(stillOpenAfterClose);
  EXPECT_EQ(ShownPage(*form), PageName(Page::updateFinished));
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(form->EndRequested());
  // The whole new file is in place, so closing neither cut the download short nor rolled it back.
  EXPECT_EQ(ReadFileBytes(programFile), std::string(64 * 1024, 'n'));
}

// --- the way out while the network is slow ----------------------------------------------

const char* const kTricklingInformation =
    "[General]\r\nCurrentVersion=1.4.0.2\r\nInfo=\r\nUpdateWebsite=\r\n[UpdateFiles]\r\n";

// One byte a second: no stall limit ends the wait.
Reply OneByteASecond(const std::string& body) {
  std::vector<std::string> pieces;
  // Makes a string of one character for each byte, so "ab" becomes the pieces "a" and "b". The 73
  // bytes of kTricklingInformation thus take more than a minute.
  for (char c : body) pieces.emplace_back(1, c);
  return Reply::Slow(pieces, std::chrono::milliseconds(1000));
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    // Adds 1 for a paint event and 0 for others. Returning false below lets the event go on to the
    // widget, which would otherwise not be drawn.
    paints += event->type() == QEvent::Paint;
    return false;
  }
};

// Where the table puts the control, in the form's client area.
QRect TablePlace(form::Ctl id) {
  const form::Rect96 r = form::ClientPlace(form::ControlOf(id));
  return QRect(r.x, r.y, r.w, r.h);
}
QRect PlaceOnForm(const qt::TfrmMain& form, const QWidget* w) {
  // Mapped to the form, because a widget's own position is relative to its parent.
  return QRect(w->mapTo(&form, QPoint(0, 0)), w->size());
}

TEST_F(WizardFixture, TheSearchShowsAbbrechenBesideNextWhileTheWindowPaintsAndItsClickEndsIt) {
  server.Route("/update/update.php", OneByteASecond(kTricklingInformation));
  auto form = OpenWindow();
  const qt::FormUi& ui = form->Ui();
  PaintCounter painted;
  ui.btCancel->installEventFilter(&painted);
  int ticks = 0;
  // Stays true only if each tick finds the same picture; a single tick with a wrong place, caption
  // or cursor turns it false for good.
  bool drawnAsTheTableSays = true;
  // The zero time point means that nothing was clicked yet.
  std::chrono::steady_clock::time_point clicked{};
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (clicked != std::chrono::steady_clock::time_point{} || !form->Flow().Searching()) return;
    ++ticks;
    const QCursor* cursor = QApplication::overrideCursor();
    drawnAsTheTableSays = drawnAsTheTableSays && ui.btCancel->isVisible() && ui.btCancel->isEnabled() &&
                          Text(ui.btCancel) == "Abbrechen" &&
                          PlaceOnForm(*form, ui.btCancel) == TablePlace(form::Ctl::btCancel) &&
                          ui.btNext->isVisible() && !ui.btNext->isEnabled() && cursor &&
                          cursor->shape() == Qt::BusyCursor;
    // Twenty ticks of 20 ms let the search wait for about 400 ms before the click, time enough to
    // see the window paint.
    if (ticks < 20) return;
    // Set before the click, so that a tick during the click's own handling returns early and
    // cannot click again.
    clicked = std::chrono::steady_clock::now();
    QTest::mouseClick(ui.btCancel, Qt::LeftButton);
  });
  poll.start(20);
  ClickNext(*form);
  poll.stop();

  ASSERT_NE(clicked, std::chrono::steady_clock::time_point{}) << "the window did not live while the search waited";
  // The answer would trickle for over a minute, so an end within 3 seconds can only come from the
  // click.
  EXPECT_LT(std::chrono::steady_clock::now() - clicked, std::chrono::seconds(3));
  EXPECT_TRUE(drawnAsTheTableSays);
  EXPECT_GE(painted.paints, 1) << "Abbrechen was never painted";
  EXPECT_EQ(ShownPage(*form), PageName(Page::Standard));
  EXPECT_TRUE(ui.btCancel->isHidden());
  EXPECT_TRUE(ui.btNext->isEnabled());
  // The busy cursor is taken back as well; no override may stay behind after the search.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(form->Flow().LogLines(), std::vector<std::string>{"Suche nach Updates abgebrochen."});
  EXPECT_TRUE(user.messages.empty());
  EXPECT_TRUE(form->isVisible());
}

TEST_F(WizardFixture, AbbrechenDuringATricklingDownloadRollsBackAndOffersBeenden) {
  // At one byte a second the 64 bytes last about a minute, so the click after 1.5 seconds falls
  // into the download.
  server.Route("/files/vellumark", OneByteASecond(std::string(64, 'v')));
  Announcement a;
  a.files = {server.Url("/files/vellumark") + ";%VELLUMARK_PATH%vellumark"};
  Announce(a);
  auto form = OpenWindow();
  ClickNext(*form);
  ASSERT_EQ(form->CurrentPage(), Page::step1);

  const qt::FormUi& ui = form->Ui();
  bool shownBesideNext = false;
  std::chrono::steady_clock::time_point clicked{};
  QTimer::singleShot(1500, [&] {
    shownBesideNext = ui.btCancel->isVisible() && ui.btCopyLog->isVisible() && !ui.btNext->isEnabled() &&
                      PlaceOnForm(*form, ui.btCancel) == TablePlace(form::Ctl::btCancel);
    clicked = std::chrono::steady_clock::now();
    QTest::mouseClick(ui.btCancel, Qt::LeftButton);
  });
  ClickNext(*form);

  // Without a click the time measured below would run from the clock's zero point and mean
  // nothing.
  ASSERT_NE(clicked, std::chrono::steady_clock::time_point{});
  EXPECT_LT(std::chrono::steady_clock::now() - clicked, std::chrono::seconds(3));
  EXPECT_TRUE(shownBesideNext);
  EXPECT_EQ(ShownPage(*form), PageName(Page::step2));
  EXPECT_TRUE(ui.btCancel->isHidden());
  EXPECT_TRUE(ui.btCopyLog->isVisible());
  EXPECT_TRUE(ui.btNext->isEnabled());
  EXPECT_EQ(Text(ui.btNext), "Beenden");
  const std::vector<std::string> lines = LogLines(*form);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            "Leider ist während dem Update ein Fehler aufgetreten. Das Update konnte NICHT durchgeführt werden.");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Starte Rollback ..."), lines.end());
  EXPECT_EQ(ReadFileBytes(programFile), "alte Version");
  ClickNext(*form);
  EXPECT_FALSE(form->isVisible());
}

TEST_F(WizardFixture, TheCloseBoxDuringASearchAsksAndJaClosesTheWindow) {
  server.Route("/update/update.php", OneByteASecond(kTricklingInformation));
  // The scripted answer to the question that closing brings up during a search.
  user.answers = {MsgResult::Yes};
  auto form = OpenWindow();
  bool stillOpenAfterClose = false;
  std::chrono::steady_clock::time_point closed{};
  QTimer::singleShot(300, [&] {
    closed = std::chrono::steady_clock::now();
    form->close();
    stillOpenAfterClose = form->isVisible();
  });
  ClickNext(*form);

  EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(3));
  // close() returns with the window still open even after Ja, since the search has to end first.
  // The window then goes without another action by the user.
  EXPECT_TRUE(stillOpenAfterClose);
  EXPECT_FALSE(form->isVisible());
  ASSERT_EQ(user.messages.size(), 1u);
  EXPECT_EQ(user.messages[0].text, "Soll die Suche nach Updates abgebrochen werden?");
  EXPECT_EQ(user.messages[0].buttons, MsgButtons::YesNo);
  EXPECT_EQ(ShownPage(*form), PageName(Page::Standard));
}

}  // namespace
}  // namespace vel::test
