#include "wizard/win32/Win32Layout.h"

#include <stdexcept>

namespace vel::win32 {

namespace {

constexpr auto S = Page::Standard;
constexpr auto P1 = Page::step1;
constexpr auto P2 = Page::step2;
constexpr auto NU = Page::noUpdateNeeded;
constexpr auto UF = Page::updateFinished;
constexpr auto UW = Page::updateWebsite;
constexpr std::optional<Page> kAllPages;

// Places are relative to the control's panel: the header, the page, or the footer.
constexpr FormControl kControls[] = {
    {Ctl::Label1, Kind::Label, kAllPages, {8, 8, 0, 0}, FontKind::HugeBold, "Auto Update"},

    {Ctl::Label2, Kind::Label, S, {16, 16, 0, 0}, FontKind::HugeBold,
     "Willkommen beim Internetupdate für den Vellumark"},
    {Ctl::Memo1, Kind::Memo, S, {24, 64, 521, 177}, FontKind::Normal, nullptr},
    {Ctl::Label11, Kind::Label, S, {24, 272, 0, 0}, FontKind::Large,
     "Bitte klicken Sie auf \"Weiter >\", um nach neuen Updates zu suchen."},

    {Ctl::Label4, Kind::Label, P1, {24, 16, 0, 0}, FontKind::LargeBold,
     "Es ist ein neues Onlineupdate für den Vellumark verfügbar:"},
    {Ctl::Label5, Kind::Label, P1, {40, 64, 0, 0}, FontKind::Normal, "Installierte Version:"},
    {Ctl::Label6, Kind::Label, P1, {40, 104, 0, 0}, FontKind::Normal, "Verfügbare Version:"},
    {Ctl::lblOwnVersion, Kind::Label, P1, {144, 64, 0, 0}, FontKind::Normal, "lblOwnVersion"},
    {Ctl::lblNewVersion, Kind::Label, P1, {144, 104, 0, 0}, FontKind::Normal, "lblNewVersion"},
    {Ctl::Label14, Kind::Label, P1, {40, 144, 0, 0}, FontKind::Normal, "Installationsordner:"},
    // Up to the information text beside it.
    {Ctl::lblProgramDir, Kind::PathLabel, P1, {40, 164, 190, 14}, FontKind::Normal, ""},
    {Ctl::reInfo, Kind::RichText, P1, {240, 56, 313, 201}, FontKind::Normal, "", false},
    {Ctl::Label7, Kind::Label, P1, {24, 272, 0, 0}, FontKind::Large,
     "Bitte klicken Sie auf \"Weiter >\", um die neue Version zu installieren."},

    {Ctl::Label8, Kind::Label, P2, {16, 16, 0, 0}, FontKind::LargeBold,
     "Updates werden heruntergeladen und installiert ..."},
    {Ctl::memoLog, Kind::Log, P2, {16, 40, 537, 225}, FontKind::Normal, ""},
    {Ctl::ProgressBar1, Kind::Progress, P2, {16, 272, 537, 17}, FontKind::Normal, nullptr},
    // Under the bar: where the run stands, in a line of the form's normal text.
    {Ctl::lblStatus, Kind::FixedLabel, P2, {16, 291, 537, 14}, FontKind::Normal, ""},

    {Ctl::Label3, Kind::Label, NU, {32, 32, 0, 0}, FontKind::HugeBold,
     "Sie haben bereits die aktuelle Version installiert."},

    {Ctl::Label9, Kind::Label, UF, {24, 24, 0, 0}, FontKind::LargeBold, "Herzlichen Glückwunsch!"},
    {Ctl::Label10, Kind::Label, UF, {24, 56, 0, 0}, FontKind::Normal,
     "Das Update wurde erfolgreich durchgeführt."},

    {Ctl::Label12, Kind::Label, UW, {16, 16, 0, 0}, FontKind::LargeBold,
     "Leider lässt sich diese Programmversion nicht automatisch updaten."},
    {Ctl::Label13, Kind::Label, UW, {24, 64, 0, 0}, FontKind::Normal,
     "Sie können das Update aber manuell unter der untenstehenden Adresse beziehen:"},
    {Ctl::lblUpdateWebsite, Kind::Link, UW, {32, 96, 0, 0}, FontKind::Link, "lblUpdateWebsite"},

    {Ctl::btCopyLog, Kind::Button, kAllPages, {8, 8, 193, 25}, FontKind::Normal,
     "Logfile in Zwischenablage kopieren", false},
    {Ctl::btNext, Kind::Button, kAllPages, {488, 8, 75, 25}, FontKind::Normal, "Weiter >"},
};

}  // namespace

std::span<const FormControl> FormControls() { return kControls; }

const FormControl& ControlOf(Ctl id) {
  for (const FormControl& item : kControls)
    if (item.id == id) return item;
  throw std::logic_error("unknown control");
}

Rect96 ClientPlace(const FormControl& item) {
  Rect96 place = item.place;
  if (item.page) {
    place.x += kPagePanel.x;
    place.y += kPagePanel.y;
  } else if (item.kind == Kind::Button) {
    place.x += kFooterPanel.x;
    place.y += kFooterPanel.y;
  }
  return place;
}

int FontHeight96(FontKind font) {
  switch (font) {
    case FontKind::Normal: return 11;
    case FontKind::Large:
    case FontKind::LargeBold:
    case FontKind::Link: return 13;
    case FontKind::HugeBold: return 16;
  }
  return 11;
}

bool FontBold(FontKind font) { return font != FontKind::Normal && font != FontKind::Large; }

const char* WelcomeText() {
  // Lines 4 and 5 end in a blank of their own.
  return "Dieses Programm sucht automatisch nach neuen Programmversionen und installiert diese "
         "gegebenenfalls.\r\n"
         "\r\n"
         "Was für Daten werden übermittelt:\r\n"
         "Es werden lediglich für das Update notwendige Informationen an den Updateserver "
         "gesendet. Diese enthalten \r\n"
         "unter anderem die genaue Versionsnummer des Vellumarks. Keinesfalls werden "
         "personenbezogene Daten \r\n"
         "versendet.\r\n"
         "\r\n"
         "\r\n"
         "Bitte stellen Sie sicher, dass keine Programmdateien des Vellumarks geöffnet sind.";
}

}  // namespace vel::win32
