#include "wizard/qt/FormLayout.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>

#include "wizard/qt/ClickLabel.h"

namespace vel {

namespace {

constexpr int kClientWidth = 570;
constexpr int kClientHeight = 413;
constexpr int kPageHeight = 307;
constexpr int kProgramDirWidth = 190;  // up to the information text beside it

// The welcome page's text, line by line; lines 4 and 5 end in a blank of their own.
const char* const kWelcomeLines[] = {
    "Dieses Programm sucht automatisch nach neuen Programmversionen und installiert diese "
    "gegebenenfalls.",
    "",
    "Was für Daten werden übermittelt:",
    "Es werden lediglich für das Update notwendige Informationen an den Updateserver gesendet. "
    "Diese enthalten ",
    "unter anderem die genaue Versionsnummer des Vellumarks. Keinesfalls werden "
    "personenbezogene Daten ",
    "versendet.",
    "",
    "",
    "Bitte stellen Sie sicher, dass keine Programmdateien des Vellumarks geöffnet sind.",
};

// A raised panel, the look of the window's header, footer and pages.
QFrame* MakePanel(QWidget* parent, const char* name, const QRect& geometry) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(QString::fromLatin1(name));
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(1);
  panel->setGeometry(geometry);
  return panel;
}

template <class Label = QLabel>
Label* MakeLabel(QWidget* parent, const char* name, const char* text, QPoint at, int pointSize = 8,
                 bool bold = false) {
  auto* label = new Label(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setFont(FormFont(pointSize, bold));
  label->move(at);
  SetCaption(label, text);
  return label;
}

// One notebook page, filled by its panel.
QFrame* AddPage(QStackedWidget* notebook, Page pageName, const char* panelName) {
  auto* page = new QWidget(notebook);
  page->setObjectName(QString::fromLatin1(PageName(pageName)));
  notebook->addWidget(page);
  return MakePanel(page, panelName, QRect(0, 0, kClientWidth, kPageHeight));
}

void SetupMultiLine(QAbstractScrollArea* view, const char* name, const QRect& geometry) {
  view->setObjectName(QString::fromLatin1(name));
  view->setGeometry(geometry);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void SetupHeaderAndFooter(QWidget& form, FormUi& ui) {
  ui.Panel1 = MakePanel(&form, "Panel1", QRect(0, 0, kClientWidth, 65));
  QPalette white = ui.Panel1->palette();
  white.setColor(QPalette::Window, Qt::white);
  ui.Panel1->setPalette(white);
  ui.Panel1->setAutoFillBackground(true);
  ui.Label1 = MakeLabel(ui.Panel1, "Label1", "Auto Update", {8, 8}, 12, true);

  ui.notebook = new QStackedWidget(&form);
  ui.notebook->setObjectName(QStringLiteral("notebook"));
  ui.notebook->setGeometry(0, 65, kClientWidth, kPageHeight);

  ui.Panel2 = MakePanel(&form, "Panel2", QRect(0, kClientHeight - 41, kClientWidth, 41));
  ui.btCopyLog = new QPushButton(QStringLiteral("Logfile in Zwischenablage kopieren"), ui.Panel2);
  ui.btCopyLog->setObjectName(QStringLiteral("btCopyLog"));
  ui.btCopyLog->setGeometry(8, 8, 193, 25);
  ui.btCopyLog->setAutoDefault(true);  // Enter presses it while it has the focus
  ui.btCopyLog->hide();
  ui.btNext = new QPushButton(QStringLiteral("Weiter >"), ui.Panel2);
  ui.btNext->setObjectName(QStringLiteral("btNext"));
  ui.btNext->setGeometry(488, 8, 75, 25);
  ui.btNext->setAutoDefault(true);
  ui.btNext->setDefault(true);
}

void SetupStandard(FormUi& ui) {
  ui.pnStandard = AddPage(ui.notebook, Page::Standard, "pnStandard");
  ui.Label2 = MakeLabel(ui.pnStandard, "Label2", "Willkommen beim Internetupdate für den Vellumark",
                        {16, 16}, 12, true);
  ui.Memo1 = new QPlainTextEdit(ui.pnStandard);
  ui.Memo1->setObjectName(QStringLiteral("Memo1"));
  ui.Memo1->setGeometry(24, 64, 521, 177);
  ui.Memo1->setReadOnly(true);
  ui.Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  ui.Memo1->setFrameShape(QFrame::NoFrame);
  ui.Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ui.Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette face = ui.Memo1->palette();
  face.setColor(QPalette::Base, face.color(QPalette::Window));
  ui.Memo1->setPalette(face);
  QStringList lines;
  for (const char* line : kWelcomeLines) lines << QString::fromUtf8(line);
  ui.Memo1->setPlainText(lines.join(QChar('\n')));
  ui.Label11 = MakeLabel(ui.pnStandard, "Label11",
                         "Bitte klicken Sie auf \"Weiter >\", um nach neuen Updates zu suchen.",
                         {24, 272}, 10);
}

void SetupStep1(FormUi& ui) {
  ui.pnStep1 = AddPage(ui.notebook, Page::step1, "pnStep1");
  ui.Label4 = MakeLabel(ui.pnStep1, "Label4",
                        "Es ist ein neues Onlineupdate für den Vellumark verfügbar:", {24, 16}, 10, true);
  ui.Label5 = MakeLabel(ui.pnStep1, "Label5", "Installierte Version:", {40, 64});
  ui.Label6 = MakeLabel(ui.pnStep1, "Label6", "Verfügbare Version:", {40, 104});
  ui.lblOwnVersion = MakeLabel(ui.pnStep1, "lblOwnVersion", "lblOwnVersion", {144, 64});
  ui.lblNewVersion = MakeLabel(ui.pnStep1, "lblNewVersion", "lblNewVersion", {144, 104});
  ui.Label14 = MakeLabel(ui.pnStep1, "Label14", "Installationsordner:", {40, 144});
  ui.lblProgramDir = MakeLabel(ui.pnStep1, "lblProgramDir", "", {40, 164});
  ui.lblProgramDir->setFixedWidth(kProgramDirWidth);
  ui.reInfo = new QTextEdit(ui.pnStep1);
  SetupMultiLine(ui.reInfo, "reInfo", QRect(240, 56, 313, 201));
  ui.reInfo->setReadOnly(true);
  ui.reInfo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  ui.reInfo->setLineWrapMode(QTextEdit::WidgetWidth);
  ui.reInfo->hide();
  ui.Label7 = MakeLabel(ui.pnStep1, "Label7",
                        "Bitte klicken Sie auf \"Weiter >\", um die neue Version zu installieren.",
                        {24, 272}, 10);
}

void SetupStep2(FormUi& ui) {
  ui.Panel4 = AddPage(ui.notebook, Page::step2, "Panel4");
  ui.Label8 = MakeLabel(ui.Panel4, "Label8", "Updates werden heruntergeladen und installiert ...",
                        {16, 16}, 10, true);
  ui.memoLog = new QPlainTextEdit(ui.Panel4);
  SetupMultiLine(ui.memoLog, "memoLog", QRect(16, 40, 537, 225));
  ui.memoLog->setReadOnly(true);
  ui.memoLog->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  ui.memoLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  ui.ProgressBar1 = new QProgressBar(ui.Panel4);
  ui.ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ui.ProgressBar1->setGeometry(16, 272, 537, 17);
  ui.ProgressBar1->setRange(0, 100);
  ui.ProgressBar1->setValue(0);
  ui.ProgressBar1->setTextVisible(false);
  // Under the bar: where the run stands, in a line of the form's normal text.
  ui.lblStatus = MakeLabel(ui.Panel4, "lblStatus", "", {16, 291});
  ui.lblStatus->setGeometry(16, 291, 537, 14);
}

void SetupLastPages(FormUi& ui) {
  ui.Panel3 = AddPage(ui.notebook, Page::noUpdateNeeded, "Panel3");
  ui.Label3 = MakeLabel(ui.Panel3, "Label3", "Sie haben bereits die aktuelle Version installiert.",
                        {32, 32}, 12, true);

  ui.pnUpdateFinished = AddPage(ui.notebook, Page::updateFinished, "pnUpdateFinished");
  ui.Label9 = MakeLabel(ui.pnUpdateFinished, "Label9", "Herzlichen Glückwunsch!", {24, 24}, 10, true);
  ui.Label10 = MakeLabel(ui.pnUpdateFinished, "Label10", "Das Update wurde erfolgreich durchgeführt.",
                         {24, 56});

  ui.pnUpdateWebsite = AddPage(ui.notebook, Page::updateWebsite, "pnUpdateWebsite");
  ui.Label12 = MakeLabel(ui.pnUpdateWebsite, "Label12",
                         "Leider lässt sich diese Programmversion nicht automatisch updaten.", {16, 16},
                         10, true);
  ui.Label13 = MakeLabel(ui.pnUpdateWebsite, "Label13",
                         "Sie können das Update aber manuell unter der untenstehenden Adresse beziehen:",
                         {24, 64});
  ui.lblUpdateWebsite =
      MakeLabel<ClickLabel>(ui.pnUpdateWebsite, "lblUpdateWebsite", "lblUpdateWebsite", {32, 96}, 10, true);
  QFont link = ui.lblUpdateWebsite->font();
  link.setUnderline(true);
  ui.lblUpdateWebsite->setFont(link);
  ui.lblUpdateWebsite->setCursor(Qt::PointingHandCursor);
  QPalette blue = ui.lblUpdateWebsite->palette();
  blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
  ui.lblUpdateWebsite->setPalette(blue);
  SetCaption(ui.lblUpdateWebsite, "lblUpdateWebsite");
}

}  // namespace

QFont FormFont(int pointSize, bool bold) {
  QFont font(QStringLiteral("MS Sans Serif"), pointSize, bold ? QFont::Bold : QFont::Normal);
  // The layout was drawn for a narrow face: where "MS Sans Serif" is missing, faces of
  // about its width come first, so that no caption outgrows the place it was given.
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                    QStringLiteral("Tahoma"), QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                    QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans Condensed")});
  font.setStyleHint(QFont::SansSerif);
  return font;
}

void SetCaption(QLabel* label, const std::string& text) {
  label->setText(QString::fromStdString(text));
  label->adjustSize();
}

void SetPathCaption(QLabel* label, const std::string& path) {
  const QString whole = QString::fromStdString(path);
  label->setToolTip(whole);
  label->setText(label->fontMetrics().elidedText(whole, Qt::ElideMiddle, label->width()));
}

void SetupForm(QWidget& form, FormUi& ui) {
  form.setObjectName(QStringLiteral("frmMain"));
  form.setWindowTitle(QStringLiteral("Vellumark Auto Update"));
  form.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  form.setFont(FormFont(8));
  form.setFixedSize(kClientWidth, kClientHeight);

  SetupHeaderAndFooter(form, ui);
  SetupStandard(ui);
  SetupStep1(ui);
  SetupStep2(ui);
  SetupLastPages(ui);
  ui.notebook->setCurrentIndex(0);

  // Tab order as the controls stand on the window; the welcome text starts with the focus.
  ui.Memo1->setFocus();
}

}  // namespace vel
