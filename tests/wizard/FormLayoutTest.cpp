// The wizard window as it is built: every control at its place, with its text and font,
// the six pages by name, and the state the window opens in.
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include "platform/fake/FakePlatform.h"
#include "tests/support/TempDir.h"
#include "wizard/qt/ClickLabel.h"
#include "wizard/qt/TfrmMain.h"
#include "tests/wizard/PagePrint.h"

namespace vel {
namespace {

QWidget* Control(QWidget& form, const char* name) {
  auto* w = form.findChild<QWidget*>(QString::fromLatin1(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

struct Place {
  const char* name;
  const char* parent;
  int x, y, width, height;  // width/height -1: sized by its caption
};

class ControlPlace : public ::testing::TestWithParam<Place> {};

TEST_P(ControlPlace, StandsWhereTheLayoutPutsIt) {
  TfrmMain form({});
  const Place& p = GetParam();
  QWidget* w = Control(form, p.name);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->parentWidget()->objectName().toStdString(), p.parent);
  EXPECT_EQ(w->pos(), QPoint(p.x, p.y));
  if (p.width >= 0) {
    EXPECT_EQ(w->size(), QSize(p.width, p.height));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layout, ControlPlace,
    ::testing::Values(
        Place{"Panel1", "frmMain", 0, 0, 570, 65}, Place{"Label1", "Panel1", 8, 8, -1, -1},
        Place{"notebook", "frmMain", 0, 65, 570, 307}, Place{"Panel2", "frmMain", 0, 372, 570, 41},
        Place{"btNext", "Panel2", 488, 8, 75, 25}, Place{"btCopyLog", "Panel2", 8, 8, 193, 25},
        Place{"pnStandard", PageName(Page::Standard), 0, 0, 570, 307}, Place{"Label2", "pnStandard", 16, 16, -1, -1},
        Place{"Memo1", "pnStandard", 24, 64, 521, 177}, Place{"Label11", "pnStandard", 24, 272, -1, -1},
        Place{"pnStep1", PageName(Page::step1), 0, 0, 570, 307}, Place{"Label4", "pnStep1", 24, 16, -1, -1},
        Place{"Label5", "pnStep1", 40, 64, -1, -1}, Place{"Label6", "pnStep1", 40, 104, -1, -1},
        Place{"lblOwnVersion", "pnStep1", 144, 64, -1, -1},
        Place{"lblNewVersion", "pnStep1", 144, 104, -1, -1},
        Place{"Label14", "pnStep1", 40, 144, -1, -1}, Place{"lblProgramDir", "pnStep1", 40, 164, -1, -1},
        Place{"reInfo", "pnStep1", 240, 56, 313, 201}, Place{"Label7", "pnStep1", 24, 272, -1, -1},
        Place{"Panel4", PageName(Page::step2), 0, 0, 570, 307}, Place{"Label8", "Panel4", 16, 16, -1, -1},
        Place{"memoLog", "Panel4", 16, 40, 537, 225}, Place{"ProgressBar1", "Panel4", 16, 272, 537, 17},
        Place{"lblStatus", "Panel4", 16, 291, 537, 14},
        Place{"Panel3", PageName(Page::noUpdateNeeded), 0, 0, 570, 307}, Place{"Label3", "Panel3", 32, 32, -1, -1},
        Place{"pnUpdateFinished", PageName(Page::updateFinished), 0, 0, 570, 307},
        Place{"Label9", "pnUpdateFinished", 24, 24, -1, -1},
        Place{"Label10", "pnUpdateFinished", 24, 56, -1, -1},
        Place{"pnUpdateWebsite", PageName(Page::updateWebsite), 0, 0, 570, 307},
        Place{"Label12", "pnUpdateWebsite", 16, 16, -1, -1},
        Place{"Label13", "pnUpdateWebsite", 24, 64, -1, -1},
        Place{"lblUpdateWebsite", "pnUpdateWebsite", 32, 96, -1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

struct Caption {
  const char* name;
  const char* text;
  int pointSize;
  bool bold;
};

class ControlCaption : public ::testing::TestWithParam<Caption> {};

TEST_P(ControlCaption, ShowsItsTextInItsFontAndFitsIt) {
  TfrmMain form({});
  const Caption& c = GetParam();
  QWidget* w = Control(form, c.name);
  ASSERT_NE(w, nullptr);
  QString text;
  if (auto* label = qobject_cast<QLabel*>(w)) {
    text = label->text();
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_GE(label->width(), label->sizeHint().width()) << "caption clipped";
  } else if (auto* button = qobject_cast<QPushButton*>(w)) {
    text = button->text();
    EXPECT_LE(button->fontMetrics().horizontalAdvance(text), button->width()) << "caption clipped";
  }
  EXPECT_EQ(text.toStdString(), c.text);
  EXPECT_EQ(w->font().pointSize(), c.pointSize);
  EXPECT_EQ(w->font().bold(), c.bold);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ControlCaption,
    ::testing::Values(
        Caption{"Label1", "Auto Update", 12, true},
        Caption{"btNext", "Weiter >", 8, false},
        Caption{"btCopyLog", "Logfile in Zwischenablage kopieren", 8, false},
        Caption{"Label2", "Willkommen beim Internetupdate für den Vellumark", 12, true},
        Caption{"Label11", "Bitte klicken Sie auf \"Weiter >\", um nach neuen Updates zu suchen.", 10, false},
        Caption{"Label4", "Es ist ein neues Onlineupdate für den Vellumark verfügbar:", 10, true},
        Caption{"Label5", "Installierte Version:", 8, false},
        Caption{"Label6", "Verfügbare Version:", 8, false},
        Caption{"lblOwnVersion", "lblOwnVersion", 8, false},
        Caption{"lblNewVersion", "lblNewVersion", 8, false},
        Caption{"Label14", "Installationsordner:", 8, false},
        Caption{"Label7", "Bitte klicken Sie auf \"Weiter >\", um die neue Version zu installieren.", 10,
                false},
        Caption{"Label8", "Updates werden heruntergeladen und installiert ...", 10, true},
        Caption{"Label3", "Sie haben bereits die aktuelle Version installiert.", 12, true},
        Caption{"Label9", "Herzlichen Glückwunsch!", 10, true},
        Caption{"Label10", "Das Update wurde erfolgreich durchgeführt.", 8, false},
        Caption{"Label12", "Leider lässt sich diese Programmversion nicht automatisch updaten.", 10, true},
        Caption{"Label13", "Sie können das Update aber manuell unter der untenstehenden Adresse beziehen:", 8,
                false},
        Caption{"lblUpdateWebsite", "lblUpdateWebsite", 10, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A face wider than the layout was drawn for pushes captions into their neighbours or
// out of their panel; the layout must hold with the fonts this system has.
TEST(FormWindow, NoControlOverlapsAnotherOrLeavesItsPanel) {
  TfrmMain form({});
  SetCaption(form.Ui().lblOwnVersion, "10.12.2024.1234");
  SetCaption(form.Ui().lblNewVersion, "10.12.2024.1234");
  SetPathCaption(form.Ui().lblProgramDir, "/opt/" + std::string(200, 'v') + "/");
  for (QFrame* panel : form.findChildren<QFrame*>(QString(), Qt::FindChildrenRecursively)) {
    if (panel->metaObject() != &QFrame::staticMetaObject) continue;  // panels only
    const QList<QWidget*> children = panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (int i = 0; i < children.size(); ++i) {
      const QWidget* a = children[i];
      EXPECT_TRUE(panel->rect().contains(a->geometry()))
          << a->objectName().toStdString() << " leaves " << panel->objectName().toStdString();
      for (int j = i + 1; j < children.size(); ++j) {
        EXPECT_FALSE(a->geometry().intersects(children[j]->geometry()))
            << a->objectName().toStdString() << " overlaps " << children[j]->objectName().toStdString();
      }
    }
  }
}

TEST(FormWindow, FixedSizeCaptionAndBorderIcons) {
  TfrmMain form({});
  EXPECT_EQ(form.windowTitle().toStdString(), "Vellumark Auto Update");
  EXPECT_EQ(form.size(), QSize(570, 413));
  EXPECT_EQ(form.minimumSize(), QSize(570, 413));
  EXPECT_EQ(form.maximumSize(), QSize(570, 413));
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(form.font().pointSize(), 8);
}

TEST(FormWindow, SixPagesByNameOpeningOnStandard) {
  TfrmMain form({});
  auto* notebook = form.findChild<QStackedWidget*>("notebook");
  ASSERT_NE(notebook, nullptr);
  std::vector<std::string> names;
  for (int i = 0; i < notebook->count(); ++i) names.push_back(notebook->widget(i)->objectName().toStdString());
  EXPECT_EQ(names, (std::vector<std::string>{"Standard", "step1", "step2", "noUpdateNeeded",
                                             "updateFinished", "updateWebsite"}));
  EXPECT_EQ(form.CurrentPage(), Page::Standard);
  for (Page page : kPages) {
    form.ShowPage(page);
    EXPECT_EQ(form.CurrentPage(), page);
    EXPECT_EQ(notebook->currentWidget()->objectName().toStdString(), PageName(page));
    EXPECT_EQ(PageNamed(PageName(page)), page);
  }
  EXPECT_EQ(PageNamed("step3"), std::nullopt);
  EXPECT_EQ(PageNamed("STANDARD"), std::nullopt);
}

TEST(FormWindow, WelcomeTextHasItsNineLinesExactly) {
  TfrmMain form({});
  const QStringList lines = form.Ui().Memo1->toPlainText().split(QChar('\n'));
  const std::vector<std::string> expected = {
      "Dieses Programm sucht automatisch nach neuen Programmversionen und installiert diese gegebenenfalls.",
      "",
      "Was für Daten werden übermittelt:",
      "Es werden lediglich für das Update notwendige Informationen an den Updateserver gesendet. Diese "
      "enthalten ",
      "unter anderem die genaue Versionsnummer des Vellumarks. Keinesfalls werden personenbezogene Daten ",
      "versendet.",
      "",
      "",
      "Bitte stellen Sie sicher, dass keine Programmdateien des Vellumarks geöffnet sind."};
  ASSERT_EQ(lines.size(), static_cast<qsizetype>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i].toStdString(), expected[i]) << i;
  EXPECT_TRUE(form.Ui().Memo1->isReadOnly());
  EXPECT_EQ(form.Ui().Memo1->frameShape(), QFrame::NoFrame);
}

TEST(FormWindow, ControlsOpenInTheirStartState) {
  TfrmMain form({});
  const FormUi& ui = form.Ui();
  EXPECT_TRUE(ui.btCopyLog->isHidden());
  EXPECT_TRUE(ui.reInfo->isHidden());
  EXPECT_TRUE(ui.lblStatus->text().isEmpty());
  EXPECT_TRUE(ui.reInfo->isReadOnly());
  EXPECT_TRUE(ui.memoLog->isReadOnly());
  EXPECT_EQ(ui.memoLog->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(ui.memoLog->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(ui.memoLog->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(ui.reInfo->lineWrapMode(), QTextEdit::WidgetWidth);
  EXPECT_TRUE(ui.btNext->isDefault());
  EXPECT_TRUE(ui.btNext->isEnabled());
  EXPECT_EQ(ui.lblUpdateWebsite->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(ui.lblUpdateWebsite->font().underline());
  EXPECT_EQ(ui.lblUpdateWebsite->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  EXPECT_EQ(ui.Panel1->palette().color(QPalette::Window), QColor(Qt::white));
}

TEST(FormWindow, WelcomeTextHasTheFocusOnceShownSoEnterDoesNotSearchYet) {
  FakePlatform fake;
  ScopedPlatform installed(fake);
  test::TempDir dir;
  const std::string program = dir.Write("vellumark", "x");
  TfrmMain form({"-enableUpdate", program});
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), form.Ui().Memo1);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(form.CurrentPage(), Page::Standard);
  EXPECT_TRUE(fake.messages.empty());
}

}  // namespace
}  // namespace vel
