/*
 * Builds the wizard's window from the form's table in a single pass. SetupForm sets up the window,
 * then gives one table entry after another to Make, which picks the widget for the entry's kind
 * and finds its parent in an array of the widgets made so far. That array, indexed by control id,
 * is what ties the steps together: an entry has to come after its panel, and Bind can run once the
 * array is filled. Bind then copies the widgets into FormUi, checking their classes on the way.
 */
#include "wizard/qt/FormLayout.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>

#include <array>
#include <stdexcept>

#include "wizard/qt/ClickLabel.h"

namespace vel::qt {

namespace {

using form::Control;
using form::Ctl;
using form::Kind;

// Takes btNext to be the highest value of Ctl. An enumerator added after it would index past the
// end of Made, so this line has to change with the enum.
constexpr std::size_t kControlCount = static_cast<std::size_t>(Ctl::btNext) + 1;
using Made = std::array<QWidget*, kControlCount>;

QString NameOf(const Control& control) { return QString::fromLatin1(control.name); }
QRect RectOf(const form::Rect96& place) { return QRect(place.x, place.y, place.w, place.h); }
QColor ColourOf(form::Rgb rgb) { return QColor(rgb.r, rgb.g, rgb.b); }

// A raised panel, the look of the window's header, footer and pages.
QFrame* MakePanel(QWidget* parent, const Control& control) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(NameOf(control));
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(1);
  panel->setGeometry(RectOf(control.place));
  // The header alone gets its own colour. A child widget does not paint its palette's Window
  // colour by itself, so without setAutoFillBackground the new palette would not show.
  if (control.id == form::kHeader) {
    QPalette background = panel->palette();
    background.setColor(QPalette::Window, ColourOf(form::kHeaderBackground));
    panel->setPalette(background);
    panel->setAutoFillBackground(true);
  }
  return panel;
}

// A page's panel stands on a page of the notebook named after the page.
QFrame* MakePagePanel(QStackedWidget* notebook, const Control& control) {
  // The stacked widget stretches its pages to its own size. The plain widget in between takes that
  // stretching, so the panel inside keeps the place and size the table gives it.
  auto* page = new QWidget(notebook);
  page->setObjectName(QString::fromLatin1(PageName(control.page.value())));
  notebook->addWidget(page);
  return MakePanel(page, control);
}

// The order matters: SetCaption fits the label to its text with the font in force, so the font is
// set before it, and the geometry of the fixed kinds comes after it because the fitting would
// otherwise replace it.
QLabel* MakeLabel(QWidget* parent, const Control& control) {
  QLabel* label = control.kind == Kind::Link ? new ClickLabel(parent) : new QLabel(parent);
  label->setObjectName(NameOf(control));
  // Without this QLabel guesses the format and would render a caption that looks like HTML as
  // markup.
  label->setTextFormat(Qt::PlainText);
  label->setFont(FormFont(control.font));
  label->move(control.place.x, control.place.y);
  SetCaption(label, control.text);
  switch (control.kind) {
    case Kind::FixedLabel:
      label->setGeometry(RectOf(control.place));
      break;
    case Kind::PathLabel:
      // SetPathCaption later reads this width to decide how much of the path fits.
      label->setFixedWidth(control.place.w);  // as high as its font
      break;
    case Kind::Link: {
      label->setCursor(Qt::PointingHandCursor);
      QPalette colour = label->palette();
      colour.setColor(QPalette::WindowText, ColourOf(form::kLinkColour));
      label->setPalette(colour);
      break;
    }
    default:
      break;
  }
  return label;
}

// Covers what both text widgets inherit from QAbstractScrollArea. The read-only flag is declared
// separately in QTextEdit and QPlainTextEdit, so MakeText sets it on the concrete type.
void SetupReadOnly(QAbstractScrollArea* view, const Control& control) {
  view->setObjectName(NameOf(control));
  view->setFont(FormFont(control.font));
  view->setGeometry(RectOf(control.place));
  if (control.kind != Kind::Memo) {
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  }
}

// Rich text needs QTextEdit, while the memo and the log use the plain variant. The table's text is
// loaded for the plain ones; a RichText control starts empty.
QWidget* MakeText(QWidget* parent, const Control& control) {
  if (control.kind == Kind::RichText) {
    auto* view = new QTextEdit(parent);
    SetupReadOnly(view, control);
    view->setReadOnly(true);
    // Comes after setReadOnly, which replaces the interaction flags with its own choice. The
    // keyboard flag lets the text be selected and copied without a mouse.
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setLineWrapMode(QTextEdit::WidgetWidth);
    return view;
  }
  auto* view = new QPlainTextEdit(parent);
  SetupReadOnly(view, control);
  view->setReadOnly(true);
  view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  if (control.kind == Kind::Memo) {
    // Without border or scroll bars, in the face colour: it reads as part of the page.
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette face = view->palette();
    // Base is the role a text widget paints its background with, Window the one of the surrounding
    // page; copying one to the other makes the memo blend in.
    face.setColor(QPalette::Base, face.color(QPalette::Window));
    view->setPalette(face);
  } else {
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  }
  view->setPlainText(QString::fromUtf8(control.text));
  return view;
}

QWidget* Make(QWidget& form, const Made& made, const Control& control) {
  // An entry without a parent sits directly on the form. If a panel came after its controls in the
  // table, the slot read here would still be null and the control would become a window of its
  // own.
  QWidget* parent = control.parent ? made[static_cast<std::size_t>(*control.parent)] : &form;
  switch (control.kind) {
    case Kind::Panel:
      // A panel directly on the notebook is a page, one anywhere else an ordinary panel; the
      // parent's class decides, not the table's kind.
      if (auto* notebook = qobject_cast<QStackedWidget*>(parent)) return MakePagePanel(notebook, control);
      return MakePanel(parent, control);
    case Kind::PageBook: {
      auto* notebook = new QStackedWidget(parent);
      notebook->setObjectName(NameOf(control));
      notebook->setGeometry(RectOf(control.place));
      return notebook;
    }
    case Kind::Label:
    case Kind::FixedLabel:
    case Kind::PathLabel:
    case Kind::Link:
      return MakeLabel(parent, control);
    case Kind::Memo:
    case Kind::Log:
    case Kind::RichText:
      return MakeText(parent, control);
    case Kind::Progress: {
      auto* bar = new QProgressBar(parent);
      bar->setObjectName(NameOf(control));
      bar->setFont(FormFont(control.font));
      bar->setGeometry(RectOf(control.place));
      bar->setRange(0, 100);
      bar->setValue(0);
      bar->setTextVisible(false);
      return bar;
    }
    case Kind::Button:
    case Kind::DefaultButton: {
      auto* button = new QPushButton(QString::fromUtf8(control.text), parent);
      button->setObjectName(NameOf(control));
      button->setFont(FormFont(control.font));
      button->setGeometry(RectOf(control.place));
      button->setAutoDefault(true);  // Enter presses it while it has the focus
      button->setDefault(control.kind == Kind::DefaultButton);
      return button;
    }
  }
  // Reached when kind holds a value without a case above. The switch has no default, so a compiler
  // that checks enum switches can report a newly added Kind.
  throw std::logic_error("unknown control kind");
}

// Fetches a control as the class its user expects. The cast yields null for a wrong class and also
// for an empty slot, so a control left out of the table throws here too. Base classes pass: a
// ClickLabel can be taken as QLabel.
template <class Widget>
Widget* Take(const Made& made, Ctl id) {
  auto* widget = qobject_cast<Widget*>(made[static_cast<std::size_t>(id)]);
  if (!widget) throw std::logic_error(std::string("control of another kind: ") + form::ControlOf(id).name);
  return widget;
}

// Runs after the whole table is made, so that a mismatch between table and FormUi stops the start
// with an exception instead of leaving a null pointer for later. The pointers do not own their
// widgets; Qt's parent chain from the form deletes them.
void Bind(const Made& made, FormUi& ui) {
  ui.Panel1 = Take<QFrame>(made, Ctl::Panel1);
  ui.Label1 = Take<QLabel>(made, Ctl::Label1);
  ui.notebook = Take<QStackedWidget>(made, Ctl::notebook);
  ui.Panel2 = Take<QFrame>(made, Ctl::Panel2);
  ui.btNext = Take<QPushButton>(made, Ctl::btNext);
  ui.btCopyLog = Take<QPushButton>(made, Ctl::btCopyLog);
  ui.btCancel = Take<QPushButton>(made, Ctl::btCancel);
  ui.pnStandard = Take<QFrame>(made, Ctl::pnStandard);
  ui.Label2 = Take<QLabel>(made, Ctl::Label2);
  ui.Memo1 = Take<QPlainTextEdit>(made, Ctl::Memo1);
  ui.Label11 = Take<QLabel>(made, Ctl::Label11);
  ui.pnStep1 = Take<QFrame>(made, Ctl::pnStep1);
  ui.Label4 = Take<QLabel>(made, Ctl::Label4);
  ui.Label5 = Take<QLabel>(made, Ctl::Label5);
  ui.Label6 = Take<QLabel>(made, Ctl::Label6);
  ui.lblOwnVersion = Take<QLabel>(made, Ctl::lblOwnVersion);
  ui.lblNewVersion = Take<QLabel>(made, Ctl::lblNewVersion);
  ui.Label14 = Take<QLabel>(made, Ctl::Label14);
  ui.lblProgramDir = Take<QLabel>(made, Ctl::lblProgramDir);
  ui.lblDownloadSize = Take<QLabel>(made, Ctl::lblDownloadSize);
  ui.reInfo = Take<QTextEdit>(made, Ctl::reInfo);
  ui.Label7 = Take<QLabel>(made, Ctl::Label7);
  ui.Panel4 = Take<QFrame>(made, Ctl::Panel4);
  ui.Label8 = Take<QLabel>(made, Ctl::Label8);
  ui.memoLog = Take<QPlainTextEdit>(made, Ctl::memoLog);
  ui.ProgressBar1 = Take<QProgressBar>(made, Ctl::ProgressBar1);
  ui.lblStatus = Take<QLabel>(made, Ctl::lblStatus);
  ui.Panel3 = Take<QFrame>(made, Ctl::Panel3);
  ui.Label3 = Take<QLabel>(made, Ctl::Label3);
  ui.pnUpdateFinished = Take<QFrame>(made, Ctl::pnUpdateFinished);
  ui.Label9 = Take<QLabel>(made, Ctl::Label9);
  ui.Label10 = Take<QLabel>(made, Ctl::Label10);
  ui.pnUpdateWebsite = Take<QFrame>(made, Ctl::pnUpdateWebsite);
  ui.Label12 = Take<QLabel>(made, Ctl::Label12);
  ui.Label13 = Take<QLabel>(made, Ctl::Label13);
  // Succeeds if the table gives this control the kind Link, the one for which MakeLabel creates a
  // ClickLabel.
  ui.lblUpdateWebsite = Take<ClickLabel>(made, Ctl::lblUpdateWebsite);
}

}  // namespace

QFont FormFont(const form::Font& font) {
  const QString face = QString::fromLatin1(form::kFace);
  QFont qfont(face, form::PointSize(font), font.bold ? QFont::Bold : QFont::Normal);
  qfont.setUnderline(font.underline);
  // The layout was drawn for a narrow face: where it is missing, faces of about its width
  // come first, so that no caption outgrows the place it was given.
  qfont.setFamilies({face, QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma"),
                     QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                     QStringLiteral("DejaVu Sans Condensed")});
  // Steers Qt to some sans serif face when none of the listed families is installed.
  qfont.setStyleHint(QFont::SansSerif);
  return qfont;
}

// Measures with the label's current font, so a font set afterwards would leave the label at the
// wrong size.
void SetCaption(QLabel* label, const std::string& text) {
  label->setText(QString::fromStdString(text));
  label->adjustSize();
}

// Needs the label's font and width to be final, since both decide where the path is cut. Pass the
// whole path on each call: the shortened text on the label has lost its middle and cannot be
// widened again.
void SetPathCaption(QLabel* label, const std::string& path) {
  const QString whole = QString::fromStdString(path);
  label->setToolTip(whole);
  label->setText(label->fontMetrics().elidedText(whole, Qt::ElideMiddle, label->width()));
}

void SetupForm(QWidget& form, FormUi& ui) {
  form.setObjectName(QString::fromLatin1(form::kForm.name));
  form.setWindowTitle(QString::fromUtf8(form::kForm.caption));
  // CustomizeWindowHint switches off the default title bar buttons, so the ones listed here
  // remain. Maximize is left out, which fits the fixed size set below.
  form.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  form.setFont(FormFont(form::kForm.font));
  form.setFixedSize(form::kForm.clientWidth, form::kForm.clientHeight);

  // In the table's order, which is the tab order; a control's panel comes before it.
  Made made{};
  for (const Control& control : form::Controls()) {
    QWidget* widget = Make(form, made, control);
    // A child that was hidden explicitly stays hidden when the form is shown; the others appear
    // along with it.
    if (!control.visibleAtStart) widget->hide();
    made[static_cast<std::size_t>(control.id)] = widget;
  }
  Bind(made, ui);
  // Pages were added in table order, so index 0 is the page whose panel comes first in the table.
  ui.notebook->setCurrentIndex(0);

  // The welcome text starts with the focus.
  ui.Memo1->setFocus();
}

}  // namespace vel::qt
