// The wizard's page flow up to the installation: start checks, the rights warning, the
// check for a new version and its offer, the website page, the top-level error report.
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>

#include "tests/wizard/WizardFixture.h"
#include "wizard/ClickLabel.h"
#include "wizard/ErrorReport.h"
#include "tests/support/CaseName.h"

namespace vel::test {
namespace {

const char* const kManualStart =
    "Das Update kann nicht manuell ausgeführt werden.\rBitte starten Sie das Update über den Vellumark.";
const char* const kMissingFile = "Die übergebene Programmdatei konnte nicht gefunden werden.";
const char* const kRightsWarning =
    "WARNUNG: Das Updateprogramm wurde ohne Administratorrechte gestartet.\rBitte beachten Sie, dass "
    "für eine Aktualisierung der Dateien im Programmordner sehr wahrscheinlich Administratorrechte "
    "notwendig sind.\rMöchten Sie dennoch fortfahren?";

std::string Text(const QLabel* label) { return label->text().toStdString(); }

// --- start checks ---------------------------------------------------------------

struct StartCase {
  const char* name;
  std::vector<std::string> args;  // "<program>" and "<dir>" stand for the fixture's paths
  const char* text;
  const char* caption;
};

class StartChecks : public WizardFixture, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartChecks, RefuseWithOneErrorBoxAndEndTheProgram) {
  std::vector<std::string> args = GetParam().args;
  for (auto& a : args) {
    if (a == "<program>") a = programFile;
    if (a == "<dir>") a = programDir;
  }
  auto form = Open(args);
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].text, GetParam().text);
  EXPECT_EQ(fake.messages[0].caption, GetParam().caption);
  EXPECT_EQ(fake.messages[0].icon, MsgIcon::Error);
  EXPECT_EQ(fake.messages[0].buttons, MsgButtons::Ok);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(form->EndRequested());
  EXPECT_EQ(InformationRequests(), 0u);
}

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

TEST_F(WizardFixture, ValidStartShowsTheWelcomePageAndNothingElse) {
  auto form = Open();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->CurrentPage(), "Standard");
  EXPECT_TRUE(fake.messages.empty());
  EXPECT_FALSE(form->EndRequested());
}

// --- rights warning ------------------------------------------------------------------

TEST_F(WizardFixture, DecliningTheRightsWarningEndsWithoutAskingTheServer) {
  Announce({});
  fake.isAdmin = false;
  fake.answers = {MsgResult::No};
  auto form = Open();
  ClickNext(*form);
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].text, kRightsWarning);
  EXPECT_EQ(fake.messages[0].caption, "AutoUpdate");
  EXPECT_EQ(fake.messages[0].icon, MsgIcon::Question);
  EXPECT_EQ(fake.messages[0].buttons, MsgButtons::YesNo);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(InformationRequests(), 0u);
}

TEST_F(WizardFixture, AcceptingTheRightsWarningGoesOnToTheOffer) {
  Announce({});
  fake.isAdmin = false;
  fake.answers = {MsgResult::Yes};
  auto form = Open();
  ClickNext(*form);
  EXPECT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(form->CurrentPage(), "step1");
  EXPECT_EQ(InformationRequests(), 1u);
}

TEST_F(WizardFixture, AnAdministratorIsNotWarned) {
  Announce({});
  auto form = Open();
  ClickNext(*form);
  EXPECT_TRUE(fake.messages.empty());
  EXPECT_EQ(form->CurrentPage(), "step1");
}

// --- update information not loaded -------------------------------------------------------

TEST_F(WizardFixture, InformationNotLoadedStaysOnWelcomeAndNextRepeatsTheWholeStep) {
  server.Route("/update/update.php", Reply::Status(404, "weg"));
  fake.isAdmin = false;
  fake.answers = {MsgResult::Yes, MsgResult::Yes};
  auto form = Open();
  ClickNext(*form);
  ASSERT_EQ(fake.messages.size(), 2u);
  EXPECT_EQ(fake.messages[1].text,
            "Die Updateinformationen konnten nicht geladen werden.\rFehler: HTTP/1.1 404 Not Found");
  EXPECT_EQ(fake.messages[1].caption, "Auto Update");
  EXPECT_EQ(fake.messages[1].icon, MsgIcon::Error);
  EXPECT_EQ(form->CurrentPage(), "Standard");
  EXPECT_TRUE(form->Ui().btNext->isEnabled());

  Announce({});
  ClickNext(*form);
  ASSERT_EQ(fake.messages.size(), 3u);
  EXPECT_EQ(fake.messages[2].text, kRightsWarning);  // the question comes again
  EXPECT_EQ(form->CurrentPage(), "step1");
}

// --- the offer ---------------------------------------------------------------------------

struct OfferCase {
  const char* name;
  std::string version;
  std::string info;
  std::string page;
  bool infoShown;
  std::string infoText;  // paragraphs as "\n"
};

class Offer : public WizardFixture, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(Offer, ShowsThePageForTheAnnouncedVersion) {
  Announcement a;
  a.version = GetParam().version;
  a.info = GetParam().info;
  Announce(a);
  auto form = Open();
  ClickNext(*form);
  const FormUi& ui = form->Ui();
  EXPECT_TRUE(fake.messages.empty());
  EXPECT_EQ(form->CurrentPage(), GetParam().page);
  EXPECT_TRUE(ui.btNext->isEnabled());
  EXPECT_EQ(ui.btNext->text().toStdString(), "Weiter >");
  EXPECT_EQ(ui.reInfo->isVisible(), GetParam().infoShown);
  if (GetParam().page == "step1") {
    EXPECT_EQ(Text(ui.lblNewVersion), GetParam().version);
    EXPECT_EQ(Text(ui.lblOwnVersion), "1.0.0.0");
  }
  if (GetParam().infoShown) {
    QString shown = ui.reInfo->document()->toRawText();
    shown.replace(QChar(QChar::ParagraphSeparator), QChar('\n'));
    EXPECT_EQ(shown.toStdString(), GetParam().infoText);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Offer,
    ::testing::Values(
        OfferCase{"NewerWithPlainInfo", "1.4.0.2", "Neu in dieser Version:#NL#- Fehlerbehebungen", "step1", true,
                  "Neu in dieser Version:\n- Fehlerbehebungen"},
        OfferCase{"NewerWithRtfInfo", "1.4.0.2", R"({\rtf1 {\b Neu}\par Grüße#NL#!})", "step1", true,
                  "Neu\nGrüße!"},
        OfferCase{"NewerWithoutInfo", "1.4.0.2", "", "step1", false, ""},
        OfferCase{"SameVersion", "1.0.0.0", "x", "noUpdateNeeded", false, ""},
        OfferCase{"OlderVersion", "0.9.0.0", "x", "noUpdateNeeded", false, ""},
        OfferCase{"DifferentPieceCount", "2.0", "x", "noUpdateNeeded", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WizardFixture, RtfInfoIsShownFormatted) {
  Announcement a;
  a.info = R"({\rtf1 {\b fett} normal})";
  Announce(a);
  auto form = Open();
  ClickNext(*form);
  QTextCursor cursor(form->Ui().reInfo->document());
  cursor.setPosition(1);
  EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
  cursor.setPosition(7);
  EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Normal);
}

TEST_F(WizardFixture, NextOnNoUpdateNeededEndsTheProgram) {
  Announcement a;
  a.version = "1.0.0.0";
  Announce(a);
  auto form = Open();
  ClickNext(*form);
  ASSERT_EQ(form->CurrentPage(), "noUpdateNeeded");
  ClickNext(*form);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(form->EndRequested());
}

// --- update website ------------------------------------------------------------------------

TEST_F(WizardFixture, WebsiteIsOfferedInsteadOfDownloadingAndOpensOnClick) {
  Announcement a;
  a.website = "http://www.vellumark.example/download";
  a.files = {server.Url("/files/vellumark") + ";%VELLUMARK_PATH%vellumark"};
  Announce(a);
  auto form = Open();
  ClickNext(*form);
  ASSERT_EQ(form->CurrentPage(), "step1");
  ClickNext(*form);
  const FormUi& ui = form->Ui();
  EXPECT_EQ(form->CurrentPage(), "updateWebsite");
  EXPECT_EQ(Text(ui.lblUpdateWebsite), a.website);
  EXPECT_EQ(ui.btNext->text().toStdString(), "Beenden");
  EXPECT_TRUE(ui.btCopyLog->isHidden());
  EXPECT_EQ(server.Requests().size(), 1u);  // the information only, no file

  QTest::mouseClick(ui.lblUpdateWebsite, Qt::LeftButton);
  EXPECT_EQ(fake.urlOpens, std::vector<std::string>{a.website});
  EXPECT_TRUE(fake.shellOpens.empty());
  EXPECT_TRUE(fake.messages.empty());
  ClickNext(*form);
  EXPECT_FALSE(form->isVisible());
}

// The address comes from the server and the wizard runs as administrator: a click hands
// only a web address to the browser; anything else is shown but not opened.
struct WebsiteCase {
  const char* name;
  std::string address;
  bool opened;
};

class WebsiteClick : public WizardFixture, public ::testing::WithParamInterface<WebsiteCase> {
 protected:
  std::unique_ptr<TfrmMain> OpenOnWebsitePage(const std::string& address) {
    Announcement a;
    a.website = address;
    Announce(a);
    auto form = Open();
    ClickNext(*form);
    ClickNext(*form);
    EXPECT_EQ(form->CurrentPage(), "updateWebsite");
    EXPECT_EQ(Text(form->Ui().lblUpdateWebsite), address);
    return form;
  }
};

TEST_P(WebsiteClick, OpensOnlyWebAddresses) {
  auto form = OpenOnWebsitePage(GetParam().address);
  QTest::mouseClick(form->Ui().lblUpdateWebsite, Qt::LeftButton);
  EXPECT_TRUE(fake.shellOpens.empty());
  if (GetParam().opened) {
    EXPECT_EQ(fake.urlOpens, std::vector<std::string>{GetParam().address});
    EXPECT_TRUE(fake.messages.empty());
    return;
  }
  EXPECT_TRUE(fake.urlOpens.empty());
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].text,
            "Die Adresse \"" + GetParam().address +
                "\" wird nicht geöffnet: Geöffnet werden nur Internetadressen, die mit http:// oder "
                "https:// beginnen.\rBitte wenden Sie sich an den Hersteller des Vellumarks.");
  EXPECT_EQ(fake.messages[0].caption, "Auto Update");
  EXPECT_EQ(fake.messages[0].icon, MsgIcon::Error);
  EXPECT_EQ(form->CurrentPage(), "updateWebsite");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebsiteClick,
    ::testing::Values(WebsiteCase{"Http", "http://www.vellumark.example/download", true},
                      WebsiteCase{"HttpsInCapitals", "HTTPS://www.vellumark.example/", true},
                      WebsiteCase{"LocalProgram", "/usr/bin/id", false},
                      WebsiteCase{"RelativeScript", "update.sh", false},
                      WebsiteCase{"FileUrl", "file:///usr/bin/id", false},
                      WebsiteCase{"OtherScheme", "javascript:alert(1)", false},
                      WebsiteCase{"NoScheme", "www.vellumark.example", false},
                      WebsiteCase{"NoHost", "http:///usr/bin/id", false},
                      WebsiteCase{"Option", "--help", false},
                      WebsiteCase{"BlankInside", "http://www.vellumark.example/ /usr/bin/id", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebsiteClick, NothingToOpenItWithIsSaid) {
  fake.openUrlResult = false;  // no xdg-open on this desktop
  const std::string address = "https://www.vellumark.example/download";
  auto form = OpenOnWebsitePage(address);
  QTest::mouseClick(form->Ui().lblUpdateWebsite, Qt::LeftButton);
  EXPECT_EQ(fake.urlOpens, std::vector<std::string>{address});
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].text,
            "Die Adresse \"" + address +
                "\" konnte nicht geöffnet werden, weil kein Programm zum Öffnen von Internetadressen "
                "gefunden wurde (xdg-open).\rBitte öffnen Sie die Adresse selbst in Ihrem Browser.");
  EXPECT_EQ(fake.messages[0].caption, "Auto Update");
  EXPECT_EQ(form->CurrentPage(), "updateWebsite");
}

// --- keyboard --------------------------------------------------------------------------------

TEST_F(WizardFixture, EnterPressesNextUnlessAMultiLineTextHasTheFocus) {
  Announcement a;
  a.info = "Neu";
  Announce(a);
  auto form = Open();
  QTest::keyClick(form->Ui().Memo1, Qt::Key_Return);
  EXPECT_EQ(form->CurrentPage(), "Standard");
  form->Ui().btNext->setFocus();
  QTest::keyClick(form->Ui().btNext, Qt::Key_Return);
  EXPECT_EQ(form->CurrentPage(), "step1");
  // The offer page hands the focus to Next, so Enter goes on from there too.
  EXPECT_EQ(form->focusWidget(), form->Ui().btNext);
  form->Ui().reInfo->setFocus();
  QTest::keyClick(form->Ui().reInfo, Qt::Key_Enter);
  EXPECT_EQ(form->CurrentPage(), "step1");
}

// --- top-level error report ----------------------------------------------------------------------

TEST_F(WizardFixture, AnErrorEscapingTheStepIsReportedAndThePageStays) {
  Announce({});
  fake.SetRegistryWrongType("Software\\Vellumark", "Branding");
  auto form = Open();
  ClickNext(*form);
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].text, "Ungültiger Datentyp für 'Branding'");  // "'" is below "."
  EXPECT_EQ(fake.messages[0].caption, "Update");
  EXPECT_EQ(fake.messages[0].icon, MsgIcon::Error);
  EXPECT_EQ(fake.messages[0].buttons, MsgButtons::Ok);
  EXPECT_EQ(form->CurrentPage(), "Standard");
  EXPECT_TRUE(form->Ui().btNext->isEnabled());
  EXPECT_TRUE(form->isVisible());
}

struct ReportCase {
  const char* message;
  const char* shown;
};

class ReportText : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportText, AddsAFullStopAfterCharactersAboveIt) {
  EXPECT_EQ(ErrorReportText(GetParam().message), GetParam().shown);
}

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
