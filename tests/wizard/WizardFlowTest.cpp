// The wizard's page flow up to the installation, drawn by the test view: start checks,
// the rights warning, the check for a new version and its offer, the website page, the
// top-level error report.
#include <algorithm>
#include <filesystem>

#include "install/Journal.h"
#include "tests/support/CaseName.h"
#include "tests/wizard/FlowFixture.h"
#include "wizard/ErrorReport.h"

namespace vel::test {
namespace {

// "\r" is the line break in these texts. They are compared whole, so a changed word or break fails
// the tests.
const char* const kManualStart =
    "Das Update kann nicht manuell ausgeführt werden.\rBitte starten Sie das Update über den Vellumark.";
const char* const kMissingFile = "Die übergebene Programmdatei konnte nicht gefunden werden.";
const char* const kRightsWarning =
    "WARNUNG: Das Updateprogramm wurde ohne Administratorrechte gestartet.\rBitte beachten Sie, dass "
    "für eine Aktualisierung der Dateien im Programmordner sehr wahrscheinlich Administratorrechte "
    "notwendig sind.\rMöchten Sie dennoch fortfahren?";

// --- start checks ---------------------------------------------------------------

struct StartCase {
  // Becomes part of the test's name, so it must be unique within the list and hold only letters,
  // digits or underscores.
  const char* name;
  std::vector<std::string> args;  // "<program>" and "<dir>" stand for the fixture's paths
  const char* text;
  // Tells the two refusals apart as well: "Vellumark" for a start without the right switch, "Auto
  // Update" for a program file that is not found.
  const char* caption;
};

// FlowFixture is a test fixture already, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second ::testing::Test base.
class StartChecks : public FlowFixture, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartChecks, RefuseWithOneErrorBoxAndEndTheProgram) {
  // A copy, as the parameter is const. The placeholders are filled in here because the cases are
  // built before a fixture, and so its paths, exists.
  std::vector<std::string> args = GetParam().args;
  for (auto& a : args) {
    if (a == "<program>") a = programFile;
    if (a == "<dir>") a = programDir;
  }
  auto w = Open(args);
  // Has to stop the test on failure: the lines below read messages[0], which must exist.
  ASSERT_EQ(user.messages.size(), 1u);
  EXPECT_EQ(user.messages[0].text, GetParam().text);
  EXPECT_EQ(user.messages[0].caption, GetParam().caption);
  EXPECT_EQ(user.messages[0].icon, MsgIcon::Error);
  EXPECT_EQ(user.messages[0].buttons, MsgButtons::Ok);
  // No click has been made: the refusal happens while the window opens, and has both closed it and
  // requested the end by now.
  EXPECT_FALSE(w->view.open);
  EXPECT_TRUE(w->flow.EndRequested());
  EXPECT_EQ(InformationRequests(), 0u);
}

// The switch is matched exactly: "-EnableUpdate" and "enableUpdate" both count as a manual start.
// With the exact "-enableUpdate" the start gets as far as the program file, where a missing
// argument, a path that does not exist and a directory all end in the same text.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartChecks,
    ::testing::Values(StartCase{"NoArguments", {}, kManualStart, "Vellumark"},
                      StartCase{"SwitchInOtherCase", {"-EnableUpdate", "<program>"}, kManualStart, "Vellumark"},
                      StartCase{"SwitchWithoutDash", {"enableUpdate", "<program>"}, kManualStart, "Vellumark"},
                      StartCase{"HelperSwitch", {"-uninstallHelper", "<program>"}, kManualStart, "Vellumark"},
                      StartCase{"NoProgramFile", {"-enableUpdate"}, kMissingFile, "Auto Update"},
                      StartCase{"MissingProgramFile", {"-enableUpdate", "/nicht/da/vellumark"}, kMissingFile,
                                "Auto Update"},
                      StartCase{"DirectoryAsProgramFile", {"-enableUpdate", "<dir>"}, kMissingFile,
                                "Auto Update"}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart to the refusals above: a start with nothing wrong shows no box, stays open and
// does not request the end.
TEST_F(FlowFixture, ValidStartShowsTheWelcomePageAndNothingElse) {
  auto w = Open();
  EXPECT_TRUE(w->view.open);
  EXPECT_EQ(w->flow.CurrentPage(), Page::Standard);
  EXPECT_TRUE(user.messages.empty());
  EXPECT_FALSE(w->flow.EndRequested());
}

// --- an earlier run, another wizard ----------------------------------------------------

// What a run cut off while the program file was taken out leaves: its journal, and the
// old program file under its second name. The journal's folder.
std::string CutOffRun(const std::string& programDir, const std::string& programFile) {
  const std::string folder = JournalFolder(programDir);
  // Comes before the rename, which creates no folders itself.
  std::filesystem::create_directories(folder);
  // The 1 is the number that opens the journal entry below. The two must agree, as they tie the
  // file put aside to the path it came from.
  std::filesystem::rename(programFile, MovedOld(folder, 1));
  Journal journal;
  journal.phase = "copy";
  journal.entries = {{1, true, 0755, programFile}};
  // An ASSERT cannot stand here, since it returns without a value and this function returns the
  // folder.
  EXPECT_TRUE(WriteJournal(folder, journal));
  return folder;
}

TEST_F(FlowFixture, ARunCutOffEarlierIsRolledBackAndReportedBeforeTheWelcomePage) {
  // Read before CutOffRun renames the file away; these bytes are what the rollback has to bring
  // back.
  const std::string before = ReadFileBytes(programFile);
  const std::string folder = CutOffRun(programDir, programFile);
  // Fills the old file's place with other contents, so the rollback has to replace a file. The
  // next test leaves the place empty instead.
  WriteFile(programFile, "neue Version, schon an ihrem Platz", 0755);

  auto w = Open();

  ASSERT_EQ(user.messages.size(), 1u);
  EXPECT_EQ(user.messages[0].caption, "Auto Update");
  EXPECT_EQ(user.messages[0].icon, MsgIcon::Information);
  // rfind from position 0 can match only at the very start, so this is a prefix check: 0 when the
  // text begins this way, npos otherwise. What follows the count in the brackets is left open.
  EXPECT_EQ(user.messages[0].text.rfind("Das letzte Update wurde unterbrochen, bevor es "
                                        "abgeschlossen war.\rDie bisherige Version wurde "
                                        "wiederhergestellt (1 Datei zurückgelegt",
                                        0),
            0u)
      << user.messages[0].text;
  EXPECT_EQ(w->flow.CurrentPage(), Page::Standard);
  EXPECT_EQ(ReadFileBytes(programFile), before);
  // With the journal gone, a further start finds no cut-off run to roll back.
  EXPECT_FALSE(std::filesystem::exists(JournalFile(folder)));
}

// A run of an older wizard cut off between taking the program file out and putting
// the new one in: the program file is missing, and the start brings it back before it
// looks for it (the product could not start the wizard otherwise).
TEST_F(FlowFixture, ARunCutOffWhileTheProgramFileWasAsideBringsItBackBeforeLookingForIt) {
  const std::string before = ReadFileBytes(programFile);
  const std::string folder = CutOffRun(programDir, programFile);

  auto w = Open();

  ASSERT_EQ(user.messages.size(), 1u) << user.messages.back().text;
  // A start that looked for the program file first would end with kMissingFile, the Error icon and
  // a closed window. The icon, the page and the open window below rule that out.
  EXPECT_EQ(user.messages[0].icon, MsgIcon::Information);
  EXPECT_NE(user.messages[0].text.find("1 Datei zurückgelegt"), std::string::npos)
      << user.messages[0].text;
  EXPECT_EQ(w->flow.CurrentPage(), Page::Standard);
  EXPECT_TRUE(w->view.open);
  EXPECT_EQ(ReadFileBytes(programFile), before);
  EXPECT_FALSE(std::filesystem::exists(JournalFile(folder)));
}

// Every name below dir with its size, links not followed.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    names.push_back(e.path().string() + (e.is_regular_file() ? " " + std::to_string(e.file_size()) : ""));
  // The directory iterator gives no fixed order, so two listings of an unchanged folder could
  // differ without the sort.
  std::sort(names.begin(), names.end());
  return names;
}

// A start with nothing to recover, on any way it ends, leaves the program folder as it
// found it: no lock, no folder of the run (an uninstaller must be able to remove it).
TEST_F(FlowFixture, AStartThatFindsNothingToDoLeavesTheProgramFolderAsItWas) {
  // Taken before the first start and compared after both, so that something left by either one
  // shows up.
  const std::vector<std::string> before = Listing(programDir);
  {
    // The block destroys the wizard before the folder is listed again, so what it tidies up at its
    // end is done by then.
    auto w = Open();
    EXPECT_EQ(w->flow.CurrentPage(), Page::Standard);
  }
  EXPECT_EQ(Listing(programDir), before);
  {
    // The other way a start can end: this program file does not exist, so the start checks refuse
    // it and close the window.
    auto w = Open({"-enableUpdate", programDir + "fehlt"});
    EXPECT_FALSE(w->view.open);
  }
  EXPECT_EQ(Listing(programDir), before);
}

TEST_F(FlowFixture, ASecondWizardForTheSameInstallationSaysSoAndEnds) {
  // Stands in for the other wizard by taking the installation's lock before Open. Were it not
  // Held, the test would only see an ordinary start, hence the ASSERT.
  const LockAttempt other = fake.LockFile(LockFileIn(JournalFolder(programDir)));
  ASSERT_EQ(other.state, LockState::Held);

  auto w = Open();

  ASSERT_EQ(user.messages.size(), 1u);
  EXPECT_EQ(user.messages[0].text,
            "Für diese Installation läuft bereits ein Update.\r"
            "Bitte warten Sie, bis es beendet ist, und starten Sie das Update dann erneut.");
  EXPECT_EQ(user.messages[0].icon, MsgIcon::Error);
  EXPECT_FALSE(w->view.open);
  EXPECT_TRUE(w->flow.EndRequested());
  // The start ends before anything is asked of the server.
  EXPECT_EQ(InformationRequests(), 0u);
}

// --- rights warning ------------------------------------------------------------------

TEST_F(FlowFixture, DecliningTheRightsWarningEndsWithoutAskingTheServer) {
  // An update stands ready, so the zero requests at the end are due to the answer No and not to a
  // lack of anything to offer.
  Announce({});
  fake.isAdmin = false;
  user.answers = {MsgResult::No};
  auto w = Open();
  w->ClickNext();
  ASSERT_EQ(user.messages.size(), 1u);
  EXPECT_EQ(user.messages[0].text, kRightsWarning);
  // Written without a blank, unlike the "Auto Update" of the boxes for the start checks and the
  // failed download; the comparison is exact.
  EXPECT_EQ(user.messages[0].caption, "AutoUpdate");
  EXPECT_EQ(user.messages[0].icon, MsgIcon::Question);
  EXPECT_EQ(user.messages[0].buttons, MsgButtons::YesNo);
  EXPECT_FALSE(w->view.open);
  EXPECT_EQ(InformationRequests(), 0u);
}

TEST_F(FlowFixture, AcceptingTheRightsWarningGoesOnToTheOffer) {
  Announce({});
  fake.isAdmin = false;
  user.answers = {MsgResult::Yes};
  auto w = Open();
  w->ClickNext();
  // Still one box, the warning itself: the way from Yes to the offer shows no other.
  EXPECT_EQ(user.messages.size(), 1u);
  EXPECT_EQ(w->flow.CurrentPage(), Page::step1);
  EXPECT_EQ(InformationRequests(), 1u);
}

TEST_F(FlowFixture, AnAdministratorIsNotWarned) {
  Announce({});
  auto w = Open();
  w->ClickNext();
  EXPECT_TRUE(user.messages.empty());
  EXPECT_EQ(w->flow.CurrentPage(), Page::step1);
  // While the request for update information waits, the window says so.
  EXPECT_EQ(w->view.busySpells, 1);
  // busySpells counts the changes from idle to busy, so 1 together with busy being false means one
  // wait that has ended.
  EXPECT_FALSE(w->view.busy);
}

// --- update information not loaded -------------------------------------------------------

TEST_F(FlowFixture, InformationNotLoadedStaysOnWelcomeAndNextRepeatsTheWholeStep) {
  server.Route("/update/update.php", Reply::Status(404, "weg"));
  fake.isAdmin = false;
  // Both clicks ask the rights question, so two answers are laid out, one Yes for each.
  user.answers = {MsgResult::Yes, MsgResult::Yes};
  auto w = Open();
  w->ClickNext();
  ASSERT_EQ(user.messages.size(), 2u);
  // The user sees the HTTP status line; the "weg" given to the reply does not appear in the
  // message.
  EXPECT_EQ(user.messages[1].text,
            "Die Updateinformationen konnten nicht geladen werden.\rFehler: HTTP/1.1 404 Not Found");
  EXPECT_EQ(user.messages[1].caption, "Auto Update");
  EXPECT_EQ(user.messages[1].icon, MsgIcon::Error);
  EXPECT_EQ(w->flow.CurrentPage(), Page::Standard);
  // The failed step has to leave Next usable, since pressing it again is how the user retries.
  EXPECT_TRUE(w->view.nextEnabled);

  // From here the server has an announcement to give, so the second click gets through. It repeats
  // the step from its beginning: the third box is the warning again, and no second error follows
  // it.
  Announce({});
  w->ClickNext();
  ASSERT_EQ(user.messages.size(), 3u);
  EXPECT_EQ(user.messages[2].text, kRightsWarning);  // the question comes again
  EXPECT_EQ(w->flow.CurrentPage(), Page::step1);
}

// --- the offer ---------------------------------------------------------------------------

struct OfferCase {
  const char* name;
  std::string version;
  std::string info;
  Page page;
  // Kept apart from infoText because a hidden box and an empty text are different results.
  bool infoShown;
  std::string infoText;  // as the window is given it, lines ended by "\r"
};

class Offer : public FlowFixture, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(Offer, ShowsThePageForTheAnnouncedVersion) {
  Announcement a;
  a.version = GetParam().version;
  a.info = GetParam().info;
  Announce(a);
  auto w = Open();
  w->ClickNext();
  const TestView& view = w->view;
  EXPECT_TRUE(user.messages.empty());
  EXPECT_EQ(w->flow.CurrentPage(), GetParam().page);
  // Holds for both pages: Next looks the same on step1 and on noUpdateNeeded, although it goes on
  // from the one and ends the program on the other.
  EXPECT_TRUE(view.nextEnabled);
  EXPECT_EQ(view.nextCaption, "Weiter >");
  // The view's info has no value until the flow calls ShowInfo, so this tells whether the box was
  // shown at all, whatever its text.
  EXPECT_EQ(view.info.has_value(), GetParam().infoShown);
  if (GetParam().page == Page::step1) {
    EXPECT_EQ(view.Label(ViewLabel::lblNewVersion), GetParam().version);
    EXPECT_EQ(view.Label(ViewLabel::lblOwnVersion), "1.0.0.0");
  }
  if (GetParam().infoShown) EXPECT_EQ(*view.info, GetParam().infoText);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Offer,
    ::testing::Values(
        OfferCase{"NewerWithPlainInfo", "1.4.0.2", "Neu in dieser Version:#NL#- Fehlerbehebungen", Page::step1, true,
                  "Neu in dieser Version:\r- Fehlerbehebungen"},
        OfferCase{"NewerWithRtfInfo", "1.4.0.2", R"({\rtf1 {\b Neu}\par Grüße#NL#!})", Page::step1, true,
                  "{\\rtf1 {\\b Neu}\\par Grüße\r!}"},
        OfferCase{"NewerWithoutInfo", "1.4.0.2", "", Page::step1, false, ""},
        OfferCase{"SameVersion", "1.0.0.0", "x", Page::noUpdateNeeded, false, ""},
        OfferCase{"OlderVersion", "0.9.0.0", "x", Page::noUpdateNeeded, false, ""},
        OfferCase{"DifferentPieceCount", "2.0", "x", Page::noUpdateNeeded, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlowFixture, NextOnNoUpdateNeededEndsTheProgram) {
  Announcement a;
  a.version = "1.0.0.0";
  Announce(a);
  auto w = Open();
  w->ClickNext();
  // Must hold before the second click: on step1 the same click would go on with the update instead
  // of ending the program.
  ASSERT_EQ(w->flow.CurrentPage(), Page::noUpdateNeeded);
  w->ClickNext();
  EXPECT_FALSE(w->view.open);
  EXPECT_TRUE(w->flow.EndRequested());
}

// --- update website ------------------------------------------------------------------------

TEST_F(FlowFixture, WebsiteIsOfferedInsteadOfDownloadingAndOpensOnClick) {
  Announcement a;
  a.website = "http://www.vellumark.example/download";
  // Gives the flow a file it could fetch, so the single request counted below shows that the
  // website takes the place of the download.
  a.files = {server.Url("/files/vellumark") + ";%VELLUMARK_PATH%vellumark"};
  Announce(a);
  auto w = Open();
  w->ClickNext();
  ASSERT_EQ(w->flow.CurrentPage(), Page::step1);
  w->ClickNext();
  EXPECT_EQ(w->flow.CurrentPage(), Page::updateWebsite);
  EXPECT_EQ(w->view.Label(ViewLabel::lblUpdateWebsite), a.website);
  EXPECT_EQ(w->view.nextCaption, "Beenden");
  EXPECT_FALSE(w->view.copyLogVisible);
  EXPECT_EQ(server.Requests().size(), 1u);  // the information only, no file

  // The test view has no label to click, so the flow's handler is called directly.
  w->flow.lblUpdateWebsiteClick();
  EXPECT_EQ(fake.urlOpens, std::vector<std::string>{a.website});
  // Opening an address and opening through the shell are recorded separately; the website must
  // take only the first way.
  EXPECT_TRUE(fake.shellOpens.empty());
  EXPECT_TRUE(user.messages.empty());
  // Next now carries the caption "Beenden", and pressing it closes the window.
  w->ClickNext();
  EXPECT_FALSE(w->view.open);
}

// The address comes from the server and the wizard runs as administrator: a click hands
// only a web address to the browser; anything else is shown but not opened.
struct WebsiteCase {
  const char* name;
  std::string address;
  bool opened;
  // Empty means that the address is used unchanged; the fixture and the test both fall back to
  // address then. Only the NoScheme case sets it.
  std::string shown = "";  // as the page shows it and the browser gets it, when not as written
};

class WebsiteClick : public FlowFixture, public ::testing::WithParamInterface<WebsiteCase> {
 protected:
  // Takes two clicks: the first loads the announcement and shows step1, the second leads to the
  // website page. The checks are EXPECTs because an ASSERT cannot leave a function that returns a
  // value.
  std::unique_ptr<Wizard> OpenOnWebsitePage(const std::string& address, const std::string& shown = "") {
    Announcement a;
    a.website = address;
    Announce(a);
    auto w = Open();
    w->ClickNext();
    w->ClickNext();
    EXPECT_EQ(w->flow.CurrentPage(), Page::updateWebsite);
    // Checked before the address is clicked, so it also proves that an address which will be
    // refused is still shown.
    EXPECT_EQ(w->view.Label(ViewLabel::lblUpdateWebsite), shown.empty() ? address : shown);
    return w;
  }
};

TEST_P(WebsiteClick, OpensOnlyWebAddresses) {
  auto w = OpenOnWebsitePage(GetParam().address, GetParam().shown);
  w->flow.lblUpdateWebsiteClick();
  // Stands before the branch because it holds for opened and refused addresses alike.
  EXPECT_TRUE(fake.shellOpens.empty());
  if (GetParam().opened) {
    EXPECT_EQ(fake.urlOpens,
              std::vector<std::string>{GetParam().shown.empty() ? GetParam().address : GetParam().shown});
    EXPECT_TRUE(user.messages.empty());
    return;
  }
  EXPECT_TRUE(fake.urlOpens.empty());
  ASSERT_EQ(user.messages.size(), 1u);
  // Quotes the address as the server sent it, which is also what the page shows, since no refused
  // case sets shown.
  EXPECT_EQ(user.messages[0].text,
            "Die Adresse \"" + GetParam().address +
                "\" wird nicht geöffnet: Geöffnet werden nur Internetadressen, die mit http:// oder "
                "https:// beginnen.\rBitte wenden Sie sich an den Hersteller des Vellumarks.");
  EXPECT_EQ(user.messages[0].caption, "Auto Update");
  EXPECT_EQ(user.messages[0].icon, MsgIcon::Error);
  // A refusal keeps the page, so the address can still be read there.
  EXPECT_EQ(w->flow.CurrentPage(), Page::updateWebsite);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebsiteClick,
    ::testing::Values(WebsiteCase{"Http", "http://www.vellumark.example/download", true},
                      WebsiteCase{"HttpsInCapitals", "HTTPS://www.vellumark.example/", true},
                      WebsiteCase{"LocalProgram", "/usr/bin/id", false},
                      WebsiteCase{"RelativeScript", "update.sh", false},
                      WebsiteCase{"FileUrl", "file:///usr/bin/id", false},
                      WebsiteCase{"OtherScheme", "javascript:alert(1)", false},
                      WebsiteCase{"NoScheme", "www.vellumark.example", true, "http://www.vellumark.example"},
                      WebsiteCase{"NoSchemeNorWww", "vellumark.example/download", false},
                      WebsiteCase{"NoHost", "http:///usr/bin/id", false},
                      WebsiteCase{"Option", "--help", false},
                      WebsiteCase{"BlankInside", "http://www.vellumark.example/ /usr/bin/id", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebsiteClick, NothingToOpenItWithIsSaid) {
  fake.openUrlResult = false;  // no xdg-open on this desktop
  const std::string address = "https://www.vellumark.example/download";
  auto w = OpenOnWebsitePage(address);
  w->flow.lblUpdateWebsiteClick();
  // The attempt is recorded although it fails. This shows that the address passed the check and
  // that the message below comes from the opening, not from a refusal.
  EXPECT_EQ(fake.urlOpens, std::vector<std::string>{address});
  ASSERT_EQ(user.messages.size(), 1u);
  EXPECT_EQ(user.messages[0].text,
            "Die Adresse \"" + address +
                "\" konnte nicht geöffnet werden, weil kein Programm zum Öffnen von Internetadressen "
                "gefunden wurde (xdg-open).\rBitte öffnen Sie die Adresse selbst in Ihrem Browser.");
  EXPECT_EQ(user.messages[0].caption, "Auto Update");
  EXPECT_EQ(w->flow.CurrentPage(), Page::updateWebsite);
}

// --- top-level error report ----------------------------------------------------------------------

TEST_F(FlowFixture, AnErrorEscapingTheStepIsReportedAndThePageStays) {
  Announce({});
  // Reading this value fails inside the step. Rights and announcement are in order, so it is the
  // one thing that can go wrong here.
  fake.SetRegistryWrongType("Software\\Vellumark", "Branding");
  auto w = Open();
  w->ClickNext();
  ASSERT_EQ(user.messages.size(), 1u);
  EXPECT_EQ(user.messages[0].text, "Ungültiger Datentyp für 'Branding'");  // "'" is below "."
  // The top-level report has its own caption, which sets it apart from the errors the step reports
  // itself under "Auto Update".
  EXPECT_EQ(user.messages[0].caption, "Update");
  EXPECT_EQ(user.messages[0].icon, MsgIcon::Error);
  EXPECT_EQ(user.messages[0].buttons, MsgButtons::Ok);
  // After the report the flow stands where it stood before the click, ready for another try.
  EXPECT_EQ(w->flow.CurrentPage(), Page::Standard);
  EXPECT_TRUE(w->view.nextEnabled);
  EXPECT_TRUE(w->view.open);
}

struct ReportCase {
  const char* message;
  const char* shown;
};

// ErrorReportText is a plain function, so these cases need no window, server or fixture files.
class ReportText : public ::testing::TestWithParam<ReportCase> {};

// The last character decides: one above "." in the character set gets a full stop, "." itself and
// those below it do not. An empty message has no last character and stays empty.
TEST_P(ReportText, AddsAFullStopAfterCharactersAboveIt) {
  EXPECT_EQ(ErrorReportText(GetParam().message), GetParam().shown);
}

// "." is 46. "!" (33), ")" (41) and "-" (45) lie below it and end the text as they are; "/" (47),
// "4" (52) and "r" (114) lie above and get the stop. "ß" ends in the byte 159 in UTF-8, which
// would be negative as a signed char and so lose its stop. The test names go through SpeltName
// because the messages hold blanks and signs that a test name may not.
INSTANTIATE_TEST_SUITE_P(Cases, ReportText,
                         ::testing::Values(ReportCase{"", ""}, ReportCase{"Fehler", "Fehler."},
                                           ReportCase{"Fehler.", "Fehler."}, ReportCase{"Code 404", "Code 404."},
                                           ReportCase{"Datei /tmp/", "Datei /tmp/."},
                                           ReportCase{"Fehler!", "Fehler!"}, ReportCase{"(x)", "(x)"},
                                           ReportCase{"a-", "a-"}, ReportCase{"Grüß", "Grüß."},
                                           ReportCase{"Maß", "Maß."}),
    [](const auto& info) { return vel::test::SpeltName(info.param.message); });

}  // namespace
}  // namespace vel::test
