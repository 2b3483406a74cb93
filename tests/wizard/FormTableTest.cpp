// The form's table, which both windows draw: every control's name, kind, panel, page,
// place, font and German text byte for byte, the tab order, and the form itself. The
// windows' own tests check that they show what the table says.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/CaseName.h"
#include "tests/wizard/PagePrint.h"
#include "wizard/FormTable.h"

namespace vel::form {
namespace {

// What one control must be, written out a second time so that an unintended change to the table
// shows up as a difference. A deliberate change has to be made in both places.
struct Row {
  const char* name;
  Kind kind;
  const char* parent;  // "" for the form
  // Empty for controls outside the notebook, such as the header, the footer and its buttons.
  std::optional<Page> page;
  // Counted from the parent's corner, not the form's: btNext has y 8 in Panel2, which itself
  // starts at 372.
  Rect96 place;
  int fontHeight;
  bool bold;
  const char* text;
  // Only reInfo, btCopyLog and btCancel start hidden and say so in their rows.
  bool visibleAtStart = true;
};

// Adjacent literals join into one, so a line ends only at "\n": eight of them make nine lines,
// with none after the last. The blanks before two of the breaks belong to the text and must stay,
// as the comparison is exact.
constexpr const char* kWelcomeText =
    "Dieses Programm sucht automatisch nach neuen Programmversionen und installiert diese gegebenenfalls.\n"
    "\n"
    "Was für Daten werden übermittelt:\n"
    "Es werden lediglich für das Update notwendige Informationen an den Updateserver gesendet. Diese "
    "enthalten \n"
    "unter anderem die genaue Versionsnummer des Vellumarks. Keinesfalls werden personenbezogene Daten \n"
    "versendet.\n"
    "\n"
    "\n"
    "Bitte stellen Sie sicher, dass keine Programmdateien des Vellumarks geöffnet sind.";

constexpr auto kNone = std::nullopt;

// In tab order. Sized-to-caption labels have no width and height.
const Row kRows[] = {
    {"Panel1", Kind::Panel, "", kNone, {0, 0, 570, 65}, 11, false, ""},
    {"Label1", Kind::Label, "Panel1", kNone, {8, 8, 0, 0}, 16, true, "Auto Update"},
    {"notebook", Kind::PageBook, "", kNone, {0, 65, 570, 307}, 11, false, ""},
    {"pnStandard", Kind::Panel, "notebook", Page::Standard, {0, 0, 570, 307}, 11, false, ""},
    {"Label2", Kind::Label, "pnStandard", Page::Standard, {16, 16, 0, 0}, 16, true,
     "Willkommen beim Internetupdate für den Vellumark"},
    {"Memo1", Kind::Memo, "pnStandard", Page::Standard, {24, 64, 521, 177}, 11, false, kWelcomeText},
    {"Label11", Kind::Label, "pnStandard", Page::Standard, {24, 272, 0, 0}, 13, false,
     "Bitte klicken Sie auf \"Weiter >\", um nach neuen Updates zu suchen."},
    {"pnStep1", Kind::Panel, "notebook", Page::step1, {0, 0, 570, 307}, 11, false, ""},
    {"Label4", Kind::Label, "pnStep1", Page::step1, {24, 16, 0, 0}, 13, true,
     "Es ist ein neues Onlineupdate für den Vellumark verfügbar:"},
    {"Label5", Kind::Label, "pnStep1", Page::step1, {40, 64, 0, 0}, 11, false, "Installierte Version:"},
    {"Label6", Kind::Label, "pnStep1", Page::step1, {40, 104, 0, 0}, 11, false, "Verfügbare Version:"},
    {"lblOwnVersion", Kind::Label, "pnStep1", Page::step1, {144, 64, 0, 0}, 11, false, "lblOwnVersion"},
    {"lblNewVersion", Kind::Label, "pnStep1", Page::step1, {144, 104, 0, 0}, 11, false, "lblNewVersion"},
    {"Label14", Kind::Label, "pnStep1", Page::step1, {40, 144, 0, 0}, 11, false, "Installationsordner:"},
    {"lblProgramDir", Kind::PathLabel, "pnStep1", Page::step1, {40, 164, 190, 14}, 11, false, ""},
    {"lblDownloadSize", Kind::FixedLabel, "pnStep1", Page::step1, {40, 196, 190, 14}, 11, false, ""},
    {"reInfo", Kind::RichText, "pnStep1", Page::step1, {240, 56, 313, 201}, 11, false, "", false},
    {"Label7", Kind::Label, "pnStep1", Page::step1, {24, 272, 0, 0}, 13, false,
     "Bitte klicken Sie auf \"Weiter >\", um die neue Version zu installieren."},
    {"Panel4", Kind::Panel, "notebook", Page::step2, {0, 0, 570, 307}, 11, false, ""},
    {"Label8", Kind::Label, "Panel4", Page::step2, {16, 16, 0, 0}, 13, true,
     "Updates werden heruntergeladen und installiert ..."},
    {"memoLog", Kind::Log, "Panel4", Page::step2, {16, 40, 537, 225}, 11, false, ""},
    {"ProgressBar1", Kind::Progress, "Panel4", Page::step2, {16, 272, 537, 17}, 11, false, ""},
    {"lblStatus", Kind::FixedLabel, "Panel4", Page::step2, {16, 291, 537, 14}, 11, false, ""},
    {"Panel3", Kind::Panel, "notebook", Page::noUpdateNeeded, {0, 0, 570, 307}, 11, false, ""},
    {"Label3", Kind::Label, "Panel3", Page::noUpdateNeeded, {32, 32, 0, 0}, 16, true,
     "Sie haben bereits die aktuelle Version installiert."},
    {"pnUpdateFinished", Kind::Panel, "notebook", Page::updateFinished, {0, 0, 570, 307}, 11, false, ""},
    {"Label9", Kind::Label, "pnUpdateFinished", Page::updateFinished, {24, 24, 0, 0}, 13, true,
     "Herzlichen Glückwunsch!"},
    {"Label10", Kind::Label, "pnUpdateFinished", Page::updateFinished, {24, 56, 0, 0}, 11, false,
     "Das Update wurde erfolgreich durchgeführt."},
    {"pnUpdateWebsite", Kind::Panel, "notebook", Page::updateWebsite, {0, 0, 570, 307}, 11, false, ""},
    {"Label12", Kind::Label, "pnUpdateWebsite", Page::updateWebsite, {16, 16, 0, 0}, 13, true,
     "Leider lässt sich diese Programmversion nicht automatisch updaten."},
    {"Label13", Kind::Label, "pnUpdateWebsite", Page::updateWebsite, {24, 64, 0, 0}, 11, false,
     "Sie können das Update aber manuell unter der untenstehenden Adresse beziehen:"},
    {"lblUpdateWebsite", Kind::Link, "pnUpdateWebsite", Page::updateWebsite, {32, 96, 0, 0}, 13, true,
     "lblUpdateWebsite"},
    {"Panel2", Kind::Panel, "", kNone, {0, 372, 570, 41}, 11, false, ""},
    {"btCopyLog", Kind::Button, "Panel2", kNone, {8, 8, 193, 25}, 11, false, "Logfile in Zwischenablage kopieren",
     false},
    {"btCancel", Kind::Button, "Panel2", kNone, {405, 8, 75, 25}, 11, false, "Abbrechen", false},
    {"btNext", Kind::DefaultButton, "Panel2", kNone, {488, 8, 75, 25}, 11, false, "Weiter >"},
};

// GoogleTest finds this through the type's namespace and names the control in its messages;
// without it, it would print the struct's raw bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Searches by name rather than by id, so the rows can be checked without trusting the ids. Returns
// null if no control has the name.
const Control* Named(std::string_view name) {
  for (const Control& control : Controls())
    if (name == control.name) return &control;
  return nullptr;
}

class TableRow : public ::testing::TestWithParam<Row> {};

TEST_P(TableRow, HoldsTheControlsKindPlaceFontAndText) {
  const Row& want = GetParam();
  const Control* control = Named(want.name);
  ASSERT_NE(control, nullptr) << want.name << " is missing";
  // Compares addresses: ControlOf must return the table's own entry for the id, not an equal one
  // elsewhere.
  EXPECT_EQ(&ControlOf(control->id), control);
  EXPECT_EQ(control->kind, want.kind);
  // The std::string on one side makes this compare characters; two char pointers would be compared
  // by address. A control without a parent counts as "", as in the rows.
  EXPECT_EQ(control->parent ? ControlOf(*control->parent).name : "", std::string(want.parent));
  EXPECT_EQ(control->page, want.page);
  EXPECT_EQ(control->place, want.place);
  EXPECT_EQ(control->font.height, want.fontHeight);
  EXPECT_EQ(control->font.bold, want.bold);
  // The row has no column for the underline, since it follows from the kind: links have it and
  // other controls do not.
  EXPECT_EQ(control->font.underline, want.kind == Kind::Link);
  EXPECT_EQ(std::string_view(control->text), std::string_view(want.text));  // byte for byte
  EXPECT_EQ(control->visibleAtStart, want.visibleAtStart);
}

INSTANTIATE_TEST_SUITE_P(Form, TableRow, ::testing::ValuesIn(kRows), test::ByLabel());

TEST(FormTable, ListsEveryControlOnceInTabOrderEachIdItsRow) {
  std::vector<std::string> names, want;
  for (const Control& control : Controls()) names.push_back(control.name);
  for (const Row& row : kRows) want.push_back(row.name);
  // Comparing the whole lists catches a missing, additional, repeated or misplaced control at
  // once, which the tests by row cannot do for a control that has no row.
  EXPECT_EQ(names, want);
  // An id's number is its index in the table, so a new control must be inserted at the same place
  // in the enum and in the table.
  for (std::size_t i = 0; i < Controls().size(); ++i)
    EXPECT_EQ(static_cast<std::size_t>(Controls()[i].id), i) << Controls()[i].name;
  // The size is the first number past the last id. It must throw rather than read beyond the
  // table; a type derived from std::logic_error would also pass.
  EXPECT_THROW(ControlOf(static_cast<Ctl>(Controls().size())), std::logic_error);
}

// The kind alone decides, so reInfo, btCopyLog and btCancel are stops here although they start
// hidden.
TEST(FormTable, TabStopsAreTheTextsAndButtonsInTheirOrder) {
  std::vector<std::string> stops;
  for (const Control& control : Controls())
    if (TakesFocus(control.kind)) stops.push_back(control.name);
  EXPECT_EQ(stops, (std::vector<std::string>{"Memo1", "reInfo", "memoLog", "btCopyLog", "btCancel", "btNext"}));
}

TEST(FormTable, WelcomeTextHasItsNineLinesExactly) {
  std::vector<std::string> lines;
  std::istringstream text(ControlOf(Ctl::Memo1).text);
  // getline keeps empty lines and blanks at a line's end, so both are part of the comparison.
  for (std::string line; std::getline(text, line);) lines.push_back(line);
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
  EXPECT_EQ(lines, expected);
  // Lines are separated by "\n" alone; a text with "\r\n" would keep a "\r" at the end of its
  // lines.
  EXPECT_EQ(std::string_view(ControlOf(Ctl::Memo1).text).find('\r'), std::string_view::npos);
}

TEST(FormTable, TheFormItsFaceAndItsFontSizes) {
  EXPECT_STREQ(kForm.name, "frmMain");
  EXPECT_EQ(kForm.clientWidth, 570);
  EXPECT_EQ(kForm.clientHeight, 413);
  EXPECT_STREQ(kForm.caption, "Vellumark Auto Update");
  // Equality covers the whole font, so the form's own is neither bold nor underlined.
  EXPECT_EQ(kForm.font, (Font{11}));
  EXPECT_STREQ(kFace, "MS Sans Serif");
  // The pixel heights as the points a toolkit asks for: -11 is the normal 8-point text.
  EXPECT_EQ(PointSize(Font{11}), 8);
  // At 96 pixels to the inch a point is 4/3 pixels: 13 pixels are 9.75 points, expected as 10, and
  // 16 pixels are exactly 12.
  EXPECT_EQ(PointSize(Font{13, true}), 10);
  EXPECT_EQ(PointSize(Font{16, true}), 12);
  EXPECT_EQ(ControlOf(kHeader).name, std::string("Panel1"));
}

// A panel holds the controls of its page; a page's panel stands in the notebook and fills
// its page; every page has one, in the notebook's order.
TEST(FormTable, ControlsStandInTheirPanelsAndPagesInTheNotebookInOrder) {
  std::vector<Page> pages;
  for (const Control& control : Controls()) {
    // The top level is Panel1, the notebook and Panel2, which stay in view on every page and so
    // belong to none.
    if (!control.parent) {
      EXPECT_FALSE(control.page) << control.name;
      continue;
    }
    const Control& parent = ControlOf(*control.parent);
    // Ids follow the table's order, so whoever goes through it from the top meets a panel before
    // the controls in it.
    EXPECT_LT(parent.id, control.id) << control.name << " comes before its panel";
    EXPECT_TRUE(IsContainer(parent.kind)) << control.name << " stands in " << parent.name;
    if (parent.kind == Kind::PageBook) {
      // Has to stop the test, because the page is dereferenced just below.
      ASSERT_TRUE(control.page) << control.name;
      EXPECT_EQ(control.kind, Kind::Panel);
      EXPECT_EQ(&PanelOf(*control.page), &control);
      // The notebook is 570 by 307, so each page's panel must be {0, 0, 570, 307}, whatever the
      // notebook's own position.
      EXPECT_EQ(control.place, (Rect96{0, 0, parent.place.w, parent.place.h})) << control.name;
      pages.push_back(*control.page);
    } else {
      // Holds for the footer too: btNext and Panel2 both have no page, and two empty optionals are
      // equal.
      EXPECT_EQ(control.page, parent.page) << control.name << " is on another page than its panel";
    }
  }
  // The pages were gathered in table order, so this finds a page without a panel, one with two,
  // and a wrong order.
  EXPECT_EQ(pages, std::vector<Page>(std::begin(kPages), std::end(kPages)));
}

// Fixed-size controls lie inside their panel, header, notebook and footer fill the form
// without gaps, and no two fixed-size controls shown together in a panel overlap.
TEST(FormTable, FixedControlsLieInsideTheirPanelsWithoutOverlap) {
  for (const Control& control : Controls()) {
    // These labels get their size from text and font, so the table must leave it at zero, and
    // there is no rectangle here to check for overlap.
    if (SizedToCaption(control.kind)) {
      EXPECT_EQ(control.place.w, 0) << control.name;
      EXPECT_EQ(control.place.h, 0) << control.name;
      continue;
    }
    EXPECT_GT(control.place.w, 0) << control.name;
    EXPECT_GT(control.place.h, 0) << control.name;
    // Only the width and height are used below, since a control's place already counts from its
    // parent's corner. For btNext, 488 + 75 = 563 stays within the 570 of Panel2.
    const Rect96 outer = control.parent ? ControlOf(*control.parent).place
                                        : Rect96{0, 0, kForm.clientWidth, kForm.clientHeight};
    EXPECT_GE(control.place.x, 0) << control.name;
    EXPECT_GE(control.place.y, 0) << control.name;
    EXPECT_LE(control.place.x + control.place.w, outer.w) << control.name;
    EXPECT_LE(control.place.y + control.place.h, outer.h) << control.name;
    for (const Control& other : Controls()) {
      // Taking only later ids looks at each pair once and never compares a control with itself.
      if (other.id <= control.id || other.parent != control.parent || other.page != control.page ||
          SizedToCaption(other.kind))
        continue;  // the pages' panels share the notebook, one shown at a time
      const Rect96 a = control.place, b = other.place;
      // Two rectangles are apart if one ends before the other begins, across or down. Touching
      // edges are allowed: Panel1 ends at y 65, just where the notebook starts. ProgressBar1 ends
      // at 272 + 17 = 289, above lblStatus at 291.
      const bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
      EXPECT_TRUE(apart) << control.name << " overlaps " << other.name;
    }
  }
  const Rect96 header = ControlOf(Ctl::Panel1).place, book = ControlOf(Ctl::notebook).place,
               footer = ControlOf(Ctl::Panel2).place;
  // The three bands follow each other without a gap: 0 + 65 = 65, 65 + 307 = 372 and 372 + 41 =
  // 413, the form's height.
  EXPECT_EQ(header.y + header.h, book.y);
  EXPECT_EQ(book.y + book.h, footer.y);
  EXPECT_EQ(footer.y + footer.h, kForm.clientHeight);
}

struct ClientCase {
  const char* name;
  Ctl id;
  // Counted from the corner of the form's client area, unlike the table's own places.
  Rect96 client;
};

void PrintTo(const ClientCase& c, std::ostream* out) { *out << c.name; }

class ClientPlaceOf : public ::testing::TestWithParam<ClientCase> {};

// The offsets add up through all the parents while width and height stay as they are. Memo1 is at
// (24, 64) in pnStandard, which is at (0, 0) in the notebook at (0, 65), giving (24, 129).
TEST_P(ClientPlaceOf, AddsThePlacesOfItsPanels) {
  EXPECT_EQ(ClientPlace(ControlOf(GetParam().id)), GetParam().client);
}

// The cases differ in depth: the notebook stands on the form and keeps its place, Label1 and the
// buttons are one panel deep, and reInfo is two deep. For btNext the footer adds 372 to 8, giving
// 380.
INSTANTIATE_TEST_SUITE_P(
    Form, ClientPlaceOf,
    ::testing::Values(ClientCase{"Label1", Ctl::Label1, {8, 8, 0, 0}},
                      ClientCase{"notebook", Ctl::notebook, {0, 65, 570, 307}},
                      ClientCase{"pnStep1", Ctl::pnStep1, {0, 65, 570, 307}},
                      ClientCase{"Memo1", Ctl::Memo1, {24, 129, 521, 177}},
                      ClientCase{"reInfo", Ctl::reInfo, {240, 121, 313, 201}},
                      ClientCase{"lblStatus", Ctl::lblStatus, {16, 356, 537, 14}},
                      ClientCase{"lblUpdateWebsite", Ctl::lblUpdateWebsite, {32, 161, 0, 0}},
                      ClientCase{"btCopyLog", Ctl::btCopyLog, {8, 380, 193, 25}},
                      ClientCase{"btCancel", Ctl::btCancel, {405, 380, 75, 25}},
                      ClientCase{"btNext", Ctl::btNext, {488, 380, 75, 25}}),
    test::ByLabel());

}  // namespace
}  // namespace vel::form
