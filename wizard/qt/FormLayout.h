#pragma once
// The wizard window's controls made with Qt from the form's table (wizard/FormTable.h):
// each at its place and size (96-dpi pixels; Qt scales them for other densities), with
// its font and German text. Every control's object name is its name; each notebook
// page's object name is its page's name (PageName). What is Qt's own (widget classes,
// palettes, scroll bar policies) is set here.

#include <string>

#include "wizard/FormTable.h"
#include "wizard/Page.h"

class QFont;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class QWidget;

namespace vel {
class ClickLabel;
}

namespace vel::qt {

// The controls by name, for the window's own code.
struct FormUi {
  QFrame* Panel1 = nullptr;
  QLabel* Label1 = nullptr;
  QStackedWidget* notebook = nullptr;
  QFrame* Panel2 = nullptr;
  QPushButton* btNext = nullptr;
  QPushButton* btCopyLog = nullptr;
  QPushButton* btCancel = nullptr;

  // "Standard"
  QFrame* pnStandard = nullptr;
  QLabel* Label2 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QLabel* Label11 = nullptr;
  // "step1"
  QFrame* pnStep1 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* lblOwnVersion = nullptr;
  QLabel* lblNewVersion = nullptr;
  QLabel* Label14 = nullptr;
  QLabel* lblProgramDir = nullptr;  // the folder the update installs into
  QLabel* lblDownloadSize = nullptr;  // how much the update downloads
  QTextEdit* reInfo = nullptr;
  QLabel* Label7 = nullptr;
  // "step2"
  QFrame* Panel4 = nullptr;
  QLabel* Label8 = nullptr;
  QPlainTextEdit* memoLog = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QLabel* lblStatus = nullptr;  // where the run stands: file, amount, speed, time left
  // "noUpdateNeeded"
  QFrame* Panel3 = nullptr;
  QLabel* Label3 = nullptr;
  // "updateFinished"
  QFrame* pnUpdateFinished = nullptr;
  QLabel* Label9 = nullptr;
  QLabel* Label10 = nullptr;
  // "updateWebsite"
  QFrame* pnUpdateWebsite = nullptr;
  QLabel* Label12 = nullptr;
  QLabel* Label13 = nullptr;
  ClickLabel* lblUpdateWebsite = nullptr;
};

// Creates every control as a child of form and sets the window's own properties
// (caption, fixed client size, border icons, font). The window opens on "Standard".
void SetupForm(QWidget& form, FormUi& ui);

// A font of the form: its face ("MS Sans Serif"), or one of about its width where that
// is missing, at the font's point size.
QFont FormFont(const form::Font& font);

// Sets a label's caption (UTF-8, shown as plain text) and fits the label to it.
void SetCaption(QLabel* label, const std::string& text);

// Shows a path in a label of fixed width: shortened in the middle when it does not fit,
// whole in the label's tool tip.
void SetPathCaption(QLabel* label, const std::string& path);

}  // namespace vel::qt
