// The wizard window as it is built: every control of the form's table at the table's
// place, with its text and font, in the table's tab order; the six pages by name, and the
// state the window opens in.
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

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fake/FakePlatform.h"
#include "platform/fake/FakeUi.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"
#include "tests/wizard/PagePrint.h"
#include "wizard/FormTable.h"
#include "wizard/qt/ClickLabel.h"
#include "wizard/qt/TfrmMain.h"

namespace vel::qt {
namespace {

// A missing control fails the test here but still returns null, so callers assert on the result
// before they use it.
QWidget* Control(QWidget& form, const char* name) {
  auto* w = form.findChild<QWidget*>(QString::fromLatin1(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// The window's name for a control's parent: the form, a panel, or a notebook page.
std::string ParentName(const form::Control& control) {
  if (!control.parent) return form::kForm.name;
  // A page's panel has the page's own widget as its parent, not the notebook: pnStep1 stands in
  // "step1". A notebook child without a page would make value() throw.
  if (*control.parent == form::Ctl::notebook) return PageName(control.page.value());
  return form::ControlOf(*control.parent).name;
}

class ControlPlace : public ::testing::TestWithParam<form::Control> {};

// Both pos() and the table's place count from the parent's corner, so the right parent is checked
// along with the position. Labels sized to their caption have no size in the table, and only their
// position is compared.
TEST_P(ControlPlace, StandsWhereTheLayoutPutsIt) {
  TfrmMain form({});
  const form::Control& c = GetParam();
  QWidget* w = Control(form, c.name);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->parentWidget()->objectName().toStdString(), ParentName(c));
  EXPECT_EQ(w->pos(), QPoint(c.place.x, c.place.y));
  if (c.kind == form::Kind::PathLabel) {
    EXPECT_EQ(w->width(), c.place.w);  // as high as its font
  } else if (!form::SizedToCaption(c.kind)) {
    EXPECT_EQ(w->size(), QSize(c.place.w, c.place.h));
  }
}

INSTANTIATE_TEST_SUITE_P(Layout, ControlPlace,
                         ::testing::ValuesIn(form::Controls().begin(), form::Controls().end()), test::ByLabel());

// The controls that show a caption of their own: labels and buttons.
std::vector<form::Control> Captions() {
  std::vector<form::Control> captions;
  for (const form::Control& c : form::Controls()) {
    const bool shows = form::SizedToCaption(c.kind) || c.kind == form::Kind::Button ||
                       c.kind == form::Kind::DefaultButton;
    // An empty text is left out, so each case has something to show, and the caption test can rely
    // on that.
    if (shows && *c.text) captions.push_back(c);
  }
  return captions;
}

class ControlCaption : public ::testing::TestWithParam<form::Control> {};

TEST_P(ControlCaption, ShowsItsTextInItsFontAndFitsIt) {
  TfrmMain form({});
  const form::Control& c = GetParam();
  QWidget* w = Control(form, c.name);
  ASSERT_NE(w, nullptr);
  // Stays empty if the widget is neither a label nor a button; the comparison with the table's
  // non-empty text then fails.
  QString text;
  if (auto* label = qobject_cast<QLabel*>(w)) {
    text = label->text();
    // Under Qt's default, AutoText, a caption that looks like markup would be drawn as rich text
    // instead of literally.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_GE(label->width(), label->sizeHint().width()) << "caption clipped";
  } else if (auto* button = qobject_cast<QPushButton*>(w)) {
    text = button->text();
    // Only the text's advance is measured; the frame and padding that the style adds are not
    // counted.
    EXPECT_LE(button->fontMetrics().horizontalAdvance(text), button->width()) << "caption clipped";
  }
  EXPECT_EQ(text.toStdString(), c.text);
  EXPECT_EQ(w->font().pointSize(), form::PointSize(c.font));
  EXPECT_EQ(w->font().bold(), c.font.bold);
  EXPECT_EQ(w->font().underline(), c.font.underline);
}

INSTANTIATE_TEST_SUITE_P(Texts, ControlCaption, ::testing::ValuesIn(Captions()), test::ByLabel());

TEST(FormWindow, EveryControlHasTheTablesFontAndStartVisibility) {
  TfrmMain form({});
  for (const form::Control& c : form::Controls()) {
    // Panels and the notebook are passed over; the fonts and visibility compared here are those of
    // the controls standing in them.
    if (form::IsContainer(c.kind)) continue;
    QWidget* w = Control(form, c.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->font().pointSize(), form::PointSize(c.font)) << c.name;
    EXPECT_EQ(w->font().bold(), c.font.bold) << c.name;
    EXPECT_EQ(w->font().underline(), c.font.underline) << c.name;
    // The form is never shown here, so isVisible() would be false throughout. isVisibleTo() asks
    // whether the control would appear once its parent does.
    EXPECT_EQ(w->isVisibleTo(w->parentWidget()), c.visibleAtStart) << c.name;
  }
}

// Tab goes round the controls that take the focus in the table's order.
TEST(FormWindow, TabOrderFollowsTheTable) {
  TfrmMain form({});
  std::vector<std::string> stops, chain;
  for (const form::Control& c : form::Controls())
    if (form::TakesFocus(c.kind)) stops.push_back(c.name);
  QWidget* first = Control(form, stops.front().c_str());
  ASSERT_NE(first, nullptr);
  QWidget* w = first;
  // The focus chain is a ring through the window's widgets, including helpers inside the text
  // views, so only names from the table are gathered. Hidden controls such as reInfo count too,
  // since visibility is not asked. The walk ends back at the first stop, or once one name more
  // than expected has been gathered, which already makes the comparison fail.
  do {
    const std::string name = w->objectName().toStdString();
    if ((w->focusPolicy() & Qt::TabFocus) && std::find(stops.begin(), stops.end(), name) != stops.end())
      chain.push_back(name);
    w = w->nextInFocusChain();
  } while (w && w != first && chain.size() <= stops.size());
  EXPECT_EQ(chain, stops);
}

// A face wider than the layout was drawn for pushes captions into their neighbours or
// out of their panel; the layout must hold with the fonts this system has.
TEST(FormWindow, NoControlOverlapsAnotherOrLeavesItsPanel) {
  TfrmMain form({});
  // Long values put the layout under strain: the version label starts at x 144 and reInfo at 240,
  // which leaves 96 pixels for fifteen characters. The path of over 200 characters must not widen
  // its label into reInfo either.
  SetCaption(form.Ui().lblOwnVersion, "10.12.2024.1234");
  SetCaption(form.Ui().lblNewVersion, "10.12.2024.1234");
  SetPathCaption(form.Ui().lblProgramDir, "/opt/" + std::string(200, 'v') + "/");
  // Labels, text views and the stacked widget derive from QFrame as well, so the search finds them
  // too; comparing the meta object keeps plain frames alone.
  for (QFrame* panel : form.findChildren<QFrame*>(QString(), Qt::FindChildrenRecursively)) {
    if (panel->metaObject() != &QFrame::staticMetaObject) continue;  // panels only
    // Direct children only, because a geometry counts from the widget's own parent and could not
    // be compared across levels. Hidden children are included, so controls that appear later must
    // have their room as well.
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
  const QSize client(form::kForm.clientWidth, form::kForm.clientHeight);
  EXPECT_EQ(form.objectName().toStdString(), form::kForm.name);
  EXPECT_EQ(form.windowTitle().toStdString(), form::kForm.caption);
  EXPECT_EQ(form.size(), client);
  // Equal minimum and maximum sizes are what keep the user from resizing the window.
  EXPECT_EQ(form.minimumSize(), client);
  EXPECT_EQ(form.maximumSize(), client);
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(form.font().pointSize(), form::PointSize(form::kForm.font));
  // QFont::family() gives the family asked for, not the one the system put in its place, so this
  // holds where the face is not installed.
  EXPECT_EQ(form.font().family().toStdString(), form::kFace);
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
  // Goes through the pages on one form, so each is reached from the one before it, and each name
  // must lead back to its page.
  for (Page page : kPages) {
    form.ShowPage(page);
    EXPECT_EQ(form.CurrentPage(), page);
    EXPECT_EQ(notebook->currentWidget()->objectName().toStdString(), PageName(page));
    EXPECT_EQ(PageNamed(PageName(page)), page);
  }
  // Unknown names give no page, and a name in the wrong case counts as unknown.
  EXPECT_EQ(PageNamed("step3"), std::nullopt);
  EXPECT_EQ(PageNamed("STANDARD"), std::nullopt);
}

TEST(FormWindow, WelcomeTextHasItsNineLinesExactly) {
  TfrmMain form({});
  const QStringList lines = form.Ui().Memo1->toPlainText().split(QChar('\n'));
  const QStringList expected = QString::fromUtf8(form::ControlOf(form::Ctl::Memo1).text).split(QChar('\n'));
  // The count is pinned separately because the expected lines come from the same table that the
  // window is built from. Blank lines count, as split() keeps empty parts.
  ASSERT_EQ(lines.size(), 9);
  EXPECT_EQ(lines, expected);
  EXPECT_TRUE(form.Ui().Memo1->isReadOnly());
  EXPECT_EQ(form.Ui().Memo1->frameShape(), QFrame::NoFrame);
}

TEST(FormWindow, ControlsOpenInTheirStartState) {
  TfrmMain form({});
  const FormUi& ui = form.Ui();
  // isHidden() reads the control's own state, which can be told before the form is shown.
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
  // Pointing hand, underline and blue together make the label look like a link.
  EXPECT_EQ(ui.lblUpdateWebsite->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  EXPECT_EQ(ui.Panel1->palette().color(QPalette::Window), QColor(Qt::white));
}

TEST(FormWindow, WelcomeTextHasTheFocusOnceShownSoEnterDoesNotSearchYet) {
  // The fakes are installed before the form is built and, being declared first, are destroyed
  // after it, so the form has them for its whole life.
  FakePlatform fake;
  ScopedPlatform installed(fake);
  FakeUi user;
  ScopedUi shown(user);
  test::TempDir dir;
  const std::string program = dir.Write("vellumark", "x");
  TfrmMain form({"-enableUpdate", program});
  form.show();
  // While no window of the application is active, focusWidget() is null, so the test cannot go on
  // without this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  // Lets events still queued from the activation run before the focus is read.
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), form.Ui().Memo1);
  // Return goes to the focused widget, the read-only welcome text. The page must stay Standard and
  // no message may appear, although btNext is the default button.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(form.CurrentPage(), Page::Standard);
  EXPECT_TRUE(user.messages.empty());
}

}  // namespace
}  // namespace vel::qt
