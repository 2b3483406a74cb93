// Pictures of the wizard: each of the six pages with realistic content, the welcome page
// once more while the search for updates waits (Abbrechen beside a disabled Next), and
// the four kinds of message box, as PNG files in the folder given as the only argument.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "wizard/qt/ClickLabel.h"
#include "wizard/qt/FormLayout.h"
#include "wizard/qt/QtUi.h"
#include "wizard/qt/TfrmMain.h"
#include "wizard/WizardTexts.h"

namespace {

const char* const kInfo =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
    "{\\colortbl ;\\red0\\green0\\blue128;}"
    "\\fs18{\\b\\cf1 Neu in Vellumark 1.4:}\\par "
    "- Briefvorlagen im Ordner data\\\\templates\\par "
    "- Automatisches Speichern alle 5 Minuten\\par "
    "- {\\i Schnellere} Suche in gro\\'dfen Archiven\\par "
    "- Fehlerbehebungen beim Drucken\\par}";

// The log while the second of two files downloads.
const char* const kLog[] = {
    "Beginne Download von http://updates.vellumark.example/1.4.0.2/vellumark",
    "Beginne Download von http://updates.vellumark.example/1.4.0.2/doc/help.html",
};

bool Save(const QPixmap& picture, const QString& folder, const char* name) {
  const QString file = folder + "/" + name + ".png";
  if (!picture.save(file, "PNG")) {
    std::fprintf(stderr, "render_pages: cannot write %s\n", file.toLocal8Bit().constData());
    return false;
  }
  return true;
}

bool SavePage(vel::qt::TfrmMain& form, vel::Page page, const QString& folder) {
  form.ShowPage(page);
  return Save(form.grab(), folder, vel::PageName(page));
}

bool SaveBox(const std::string& text, const std::string& caption, vel::MsgIcon icon, vel::MsgButtons buttons,
             const QString& folder, const char* name) {
  auto box = vel::BuildMessageBox(text, caption, icon, buttons, nullptr);
  box->show();  // the box sizes itself to its text when shown
  QCoreApplication::processEvents();
  const bool ok = Save(box->grab(), folder, name);
  box->hide();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: render_pages <folder>\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);

  // Never shown, so the start checks do not run; the pages are filled as a run fills them.
  vel::qt::TfrmMain form({});
  bool ok = SavePage(form, vel::Page::Standard, folder);
  form.SetNextEnabled(false);
  form.SetCancelVisible(true);
  ok = Save(form.grab(), folder, "Standard-search") && ok;
  form.SetCancelVisible(false);
  form.SetNextEnabled(true);

  form.SetLabel(vel::ViewLabel::lblOwnVersion, "1.0.0.0");
  form.SetLabel(vel::ViewLabel::lblNewVersion, "1.4.0.2");
  form.SetLabel(vel::ViewLabel::lblProgramDir, "/opt/vellumark/");
  form.SetLabel(vel::ViewLabel::lblDownloadSize, "Download: 1,2 MB statt 48,5 MB");
  form.ShowInfo(kInfo);
  ok = SavePage(form, vel::Page::step1, folder) && ok;

  for (const char* line : kLog) form.AppendLog(line);
  form.SetNextEnabled(false);
  form.SetCopyLogVisible(true);
  form.SetCancelVisible(true);  // the files are still downloading
  form.SetProgress(1000, 620);
  form.SetLabel(vel::ViewLabel::lblStatus,
                "Datei 2 von 2 \u00b7 12,4 MB von 60,0 MB \u00b7 3,1 MB/s \u00b7 noch etwa 15 s");
  ok = SavePage(form, vel::Page::step2, folder) && ok;

  form.SetNextEnabled(true);
  form.SetCopyLogVisible(false);
  form.SetCancelVisible(false);
  ok = SavePage(form, vel::Page::noUpdateNeeded, folder) && ok;
  form.SetNextCaption("Beenden");
  ok = SavePage(form, vel::Page::updateFinished, folder) && ok;
  form.SetLabel(vel::ViewLabel::lblUpdateWebsite, "http://www.vellumark.example/download");
  ok = SavePage(form, vel::Page::updateWebsite, folder) && ok;

  ok = SaveBox(std::string(vel::texts::kNotLoaded) + "HTTP/1.1 404 Not Found", "Auto Update",
               vel::MsgIcon::Error, vel::MsgButtons::Ok, folder, "box-error") && ok;
  ok = SaveBox(vel::texts::kRightsWarning, "AutoUpdate", vel::MsgIcon::Question, vel::MsgButtons::YesNo,
               folder, "box-question") && ok;
  ok = SaveBox(vel::texts::kLogCopied, "Auto Update", vel::MsgIcon::Information, vel::MsgButtons::Ok,
               folder, "box-information") && ok;
  ok = SaveBox(vel::texts::kStopUpdateQuestion, "Auto Update", vel::MsgIcon::Question, vel::MsgButtons::YesNo,
               folder, "box-stop") && ok;
  return ok ? 0 : 1;
}
