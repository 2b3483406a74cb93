/*
 * Holds the wizard form as one constant table and answers questions about it. Each row gives a
 * control's place relative to its parent, which it names by id, and ControlOf uses an id directly
 * as the row number. A compile-time check keeps ids and rows in step. ClientPlace follows the
 * parents up to the form to get window coordinates, while PanelOf searches the rows for a page's
 * panel.
 */
#include "wizard/FormTable.h"

#include <stdexcept>

namespace vel::form {

namespace {

constexpr int kWidth = kForm.clientWidth;
constexpr int kHeaderHeight = 65;
constexpr int kFooterHeight = 41;
// The notebook fills the rest between header and footer; each page's panel fills its page.
constexpr Rect96 kNotebook{0, kHeaderHeight, kWidth, kForm.clientHeight - kHeaderHeight - kFooterHeight};
// Relative to the notebook, hence 0, 0 and not 0, 65. The size is 570 by 413 - 65 - 41 = 307 and
// follows when the header or footer height changes.
constexpr Rect96 kPagePanel{0, 0, kNotebook.w, kNotebook.h};

constexpr auto S = Page::Standard;
constexpr auto P1 = Page::step1;
constexpr auto P2 = Page::step2;
constexpr auto NU = Page::noUpdateNeeded;
constexpr auto UF = Page::updateFinished;
constexpr auto UW = Page::updateWebsite;
// Both are empty: without a parent the walk in ClientPlace ends, and an empty page equals no page
// in PanelOf.
constexpr std::optional<Ctl> kOnForm;
constexpr std::optional<Page> kEveryPage;

// The welcome page's text, line by line; lines 4 and 5 end in a blank of their own.
constexpr const char* kWelcome =
    "Dieses Programm sucht automatisch nach neuen Programmversionen und installiert diese "
    "gegebenenfalls.\n"
    "\n"
    "Was für Daten werden übermittelt:\n"
    "Es werden lediglich für das Update notwendige Informationen an den Updateserver gesendet. "
    "Diese enthalten \n"
    "unter anderem die genaue Versionsnummer des Vellumarks. Keinesfalls werden "
    "personenbezogene Daten \n"
    "versendet.\n"
    "\n"
    "\n"
    "Bitte stellen Sie sicher, dass keine Programmdateien des Vellumarks geöffnet sind.";

using enum Ctl;
using enum Kind;

// Rows stand in the order of the Ctl enumerators, so a new control needs its enumerator and its
// row at the same position. Labels and links have 0 for width and height. A row that leaves out
// the last value is visible at start.
constexpr Control kControls[] = {
    {Panel1, "Panel1", Panel, kOnForm, kEveryPage, {0, 0, kWidth, kHeaderHeight}, kNormal, ""},
    {Label1, "Label1", Label, Panel1, kEveryPage, {8, 8, 0, 0}, kHugeBold, "Auto Update"},

    {notebook, "notebook", PageBook, kOnForm, kEveryPage, kNotebook, kNormal, ""},

    {pnStandard, "pnStandard", Panel, notebook, S, kPagePanel, kNormal, ""},
    {Label2, "Label2", Label, pnStandard, S, {16, 16, 0, 0}, kHugeBold,
     "Willkommen beim Internetupdate für den Vellumark"},
    {Memo1, "Memo1", Memo, pnStandard, S, {24, 64, 521, 177}, kNormal, kWelcome},
    {Label11, "Label11", Label, pnStandard, S, {24, 272, 0, 0}, kLarge,
     "Bitte klicken Sie auf \"Weiter >\", um nach neuen Updates zu suchen."},

    {pnStep1, "pnStep1", Panel, notebook, P1, kPagePanel, kNormal, ""},
    {Label4, "Label4", Label, pnStep1, P1, {24, 16, 0, 0}, kLargeBold,
     "Es ist ein neues Onlineupdate für den Vellumark verfügbar:"},
    {Label5, "Label5", Label, pnStep1, P1, {40, 64, 0, 0}, kNormal, "Installierte Version:"},
    {Label6, "Label6", Label, pnStep1, P1, {40, 104, 0, 0}, kNormal, "Verfügbare Version:"},
    {lblOwnVersion, "lblOwnVersion", Label, pnStep1, P1, {144, 64, 0, 0}, kNormal, "lblOwnVersion"},
    {lblNewVersion, "lblNewVersion", Label, pnStep1, P1, {144, 104, 0, 0}, kNormal, "lblNewVersion"},
    {Label14, "Label14", Label, pnStep1, P1, {40, 144, 0, 0}, kNormal, "Installationsordner:"},
    // The folder the update installs into, up to the information text beside it.
    {lblProgramDir, "lblProgramDir", PathLabel, pnStep1, P1, {40, 164, 190, 14}, kNormal, ""},
    // What the update will download: "Download: 1,2 MB statt 48,5 MB".
    {lblDownloadSize, "lblDownloadSize", FixedLabel, pnStep1, P1, {40, 196, 190, 14}, kNormal, ""},
    {reInfo, "reInfo", RichText, pnStep1, P1, {240, 56, 313, 201}, kNormal, "", false},
    {Label7, "Label7", Label, pnStep1, P1, {24, 272, 0, 0}, kLarge,
     "Bitte klicken Sie auf \"Weiter >\", um die neue Version zu installieren."},

    {Panel4, "Panel4", Panel, notebook, P2, kPagePanel, kNormal, ""},
    {Label8, "Label8", Label, Panel4, P2, {16, 16, 0, 0}, kLargeBold,
     "Updates werden heruntergeladen und installiert ..."},
    {memoLog, "memoLog", Log, Panel4, P2, {16, 40, 537, 225}, kNormal, ""},
    {ProgressBar1, "ProgressBar1", Progress, Panel4, P2, {16, 272, 537, 17}, kNormal, ""},
    // Under the bar: where the run stands (file, amount, speed, time left).
    {lblStatus, "lblStatus", FixedLabel, Panel4, P2, {16, 291, 537, 14}, kNormal, ""},

    {Panel3, "Panel3", Panel, notebook, NU, kPagePanel, kNormal, ""},
    {Label3, "Label3", Label, Panel3, NU, {32, 32, 0, 0}, kHugeBold,
     "Sie haben bereits die aktuelle Version installiert."},

    {pnUpdateFinished, "pnUpdateFinished", Panel, notebook, UF, kPagePanel, kNormal, ""},
    {Label9, "Label9", Label, pnUpdateFinished, UF, {24, 24, 0, 0}, kLargeBold, "Herzlichen Glückwunsch!"},
    {Label10, "Label10", Label, pnUpdateFinished, UF, {24, 56, 0, 0}, kNormal,
     "Das Update wurde erfolgreich durchgeführt."},

    {pnUpdateWebsite, "pnUpdateWebsite", Panel, notebook, UW, kPagePanel, kNormal, ""},
    {Label12, "Label12", Label, pnUpdateWebsite, UW, {16, 16, 0, 0}, kLargeBold,
     "Leider lässt sich diese Programmversion nicht automatisch updaten."},
    {Label13, "Label13", Label, pnUpdateWebsite, UW, {24, 64, 0, 0}, kNormal,
     "Sie können das Update aber manuell unter der untenstehenden Adresse beziehen:"},
    {lblUpdateWebsite, "lblUpdateWebsite", Link, pnUpdateWebsite, UW, {32, 96, 0, 0}, kLink,
     "lblUpdateWebsite"},

    {Panel2, "Panel2", Panel, kOnForm, kEveryPage,
     {0, kForm.clientHeight - kFooterHeight, kWidth, kFooterHeight}, kNormal, ""},
    {btCopyLog, "btCopyLog", Button, Panel2, kEveryPage, {8, 8, 193, 25}, kNormal,
     "Logfile in Zwischenablage kopieren", false},
    // Beside Next while the search for updates or the downloads may still be stopped.
    {btCancel, "btCancel", Button, Panel2, kEveryPage, {405, 8, 75, 25}, kNormal, "Abbrechen", false},
    {btNext, "btNext", DefaultButton, Panel2, kEveryPage, {488, 8, 75, 25}, kNormal, "Weiter >"},
};

// A control's id is its row.
constexpr bool IdsAreRows() {
  // Covers the rows there are: two swapped rows, or one left out in the middle, break the build.
  // An enumerator at the end without a row passes and is met by the range check in ControlOf.
  for (std::size_t i = 0; i < std::size(kControls); ++i)
    if (static_cast<std::size_t>(kControls[i].id) != i) return false;
  return true;
}
static_assert(IdsAreRows());

}  // namespace

std::span<const Control> Controls() { return kControls; }

const Control& ControlOf(Ctl id) {
  const auto row = static_cast<std::size_t>(id);
  // A negative id turns into a huge unsigned number, so this one comparison catches both ends.
  if (row >= std::size(kControls)) throw std::logic_error("unknown control");
  return kControls[row];
}

// Adds the offsets of all ancestors; the size stays as in the table. btNext at 488, 8 stands in
// Panel2 at 0, 372 (413 - 41), which stands on the form, giving 488, 380.
Rect96 ClientPlace(const Control& control) {
  Rect96 place = control.place;
  for (std::optional<Ctl> parent = control.parent; parent; parent = ControlOf(*parent).parent) {
    place.x += ControlOf(*parent).place.x;
    place.y += ControlOf(*parent).place.y;
  }
  return place;
}

const Control& PanelOf(Page page) {
  // A page's own panel is the one standing directly in the notebook; Panel1 and Panel2 stand on
  // the form and have no page.
  for (const Control& control : kControls)
    if (control.kind == Kind::Panel && control.parent == Ctl::notebook && control.page == page) return control;
  throw std::logic_error("a page without its panel");
}

// FixedLabel and PathLabel are left out: they keep the width and height of their row.
bool SizedToCaption(Kind kind) { return kind == Kind::Label || kind == Kind::Link; }

bool TakesFocus(Kind kind) {
  switch (kind) {
    case Kind::Memo:
    case Kind::Log:
    case Kind::RichText:
    case Kind::Button:
    case Kind::DefaultButton: return true;
    // Link ends up here, so it takes no focus although it can be clicked; a new kind takes none
    // until it is listed above.
    default: return false;
  }
}

bool IsContainer(Kind kind) { return kind == Kind::Panel || kind == Kind::PageBook; }

// Adding 48, half of 96, rounds to the nearest point: height 11 gives 840 / 96 = 8, 13 gives 984 /
// 96 = 10. This holds for positive heights, as integer division cuts towards zero.
int PointSize(const Font& font) { return (font.height * 72 + 48) / 96; }

}  // namespace vel::form
