// LoadUpdateInformation and the engine state, against a real server on 127.0.0.1 and
// a fake platform whose temp directory is a fresh folder.
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <chrono>
#include <functional>
#include <thread>

#include "engine/IniFile.h"
#include "engine/TUpdate.h"
#include "engine/PublicKeys.h"
#include "engine/UpdateInformation.h"
#include "platform/fake/FakePlatform.h"
#include "platform/PathRules.h"
#include "tests/engine/FieldReading.h"
#include "tests/engine/HttpBackendTexts.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/MinisignTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

using test::LoopbackServer;
using test::Reply;
using test::TempDir;

// No such file is made: its version comes from fake.versions, and its directory, with the final
// slash, is what %VELLUMARK_PATH% becomes.
const char* const kProgram = "/opt/vellumark/Vellumark";
const std::string kRequestPath = "/update/update.php";

// A fake whose temp directory the test chooses and which remembers the names handed out, so that a
// test can still name a file the engine has already removed.
class EnginePlatform : public FakePlatform {
 public:
  std::string tempDir;
  std::vector<std::string> tempFiles;  // every file CreateTempFile made

  std::string TempDirectory() override { return tempDir; }
  FileValue<std::string> CreateTempFile(const std::string& dir, const std::string& prefix) override {
    FileValue<std::string> made = FakePlatform::CreateTempFile(dir, prefix);
    // A failed creation leaves no name behind, so the size of the list is the number of files
    // really made.
    if (made) tempFiles.push_back(made.value);
    return made;
  }
};

// The update state belongs to no single TUpdate but is shared by all of them, so it is reset
// before and after each test; otherwise the file list of one test would still be there in the
// next.
class TUpdateTest : public ::testing::Test {
 protected:
  TempDir temp;
  EnginePlatform fake;
  // Declared after fake and therefore destroyed before it, so the installed platform does not go
  // away while it is still in use.
  ScopedPlatform scope{fake};
  LoopbackServer server;
  TUpdate engine;

  void SetUp() override {
    ResetUpdateState();
    SetUpdateServerHost(server.HostPort());
    fake.tempDir = temp.Path();
    fake.versions[kProgram] = FileVersion{{1, 2, 3, 4}};
    fake.SetRegistryString("Software\\Vellumark", "Branding", "acme");
  }
  void TearDown() override { ResetUpdateState(); }

  // Sets the standing answer for the request path. A second call replaces the first, which lets
  // one test load different answers in turn.
  void Answer(const std::string& ini) { server.Route(kRequestPath, Reply::Ok(ini)); }
  // The latest request counts. With none it gives an empty string, so that a comparison fails
  // instead of reading from an empty list.
  std::string SentTarget() const {
    auto requests = server.Requests();
    return requests.empty() ? std::string() : requests.back().target;
  }
};

// Has the features the reader must deal with: CR LF line ends, the mark #NL# inside Info, an empty
// value, and targets with the placeholder and a backslash.
const std::string kExample =
    "[General]\r\n"
    "CurrentVersion=1.4.0.2\r\n"
    "Info=Neu in dieser Version:#NL#- Fehlerbehebungen\r\n"
    "UpdateWebsite=\r\n"
    "[UpdateFiles]\r\n"
    "1=http://files.example/1.4.0.2/Vellumark;%VELLUMARK_PATH%Vellumark\r\n"
    "2=http://files.example/1.4.0.2/help.chm;%VELLUMARK_PATH%doc\\help.chm\r\n";

// Compares the raw request, so a header that is added, lost, reordered or spelt differently fails
// here. The final "\r\n" is the empty line that ends the headers.
TEST_F(TUpdateTest, AsksTheServerWithVersionAndBranding) {
  Answer(kExample);
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].raw,
            "GET /update/update.php?fnc=getUpdateInformation&localVersion=1.2.3.4&branding=acme HTTP/1.1\r\n"
            "Host: " + server.HostPort() + "\r\n"
            "Accept: text/html, */*\r\n"
            "Accept-Encoding: identity\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n" +
            test::BackendExtraHeaders() + "\r\n");
}

// Follows one answer into all the getters. #NL# stays in Info as it was sent. The second target
// shows both steps of the expansion: the placeholder becomes "/opt/vellumark/" and "doc\help.chm"
// becomes "doc/help.chm". TempFile and BackupFile start out empty, since loading only lists the
// files.
TEST_F(TUpdateTest, ReadsTheAnswerIntoTheState) {
  Answer(kExample);
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram));
  EXPECT_EQ(engine.GetNewVersion(), "1.4.0.2");
  EXPECT_EQ(engine.GetInfo(), "Neu in dieser Version:#NL#- Fehlerbehebungen");
  EXPECT_EQ(engine.GetUpdateWebsite(), "");
  EXPECT_TRUE(engine.IsUpdateNeeded());
  const TUpdateFiles& files = engine.GetUpdateFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].URL, "http://files.example/1.4.0.2/Vellumark");
  EXPECT_EQ(files[0].FileName, "/opt/vellumark/Vellumark");
  EXPECT_EQ(files[1].URL, "http://files.example/1.4.0.2/help.chm");
  EXPECT_EQ(files[1].FileName, "/opt/vellumark/doc/help.chm");
  EXPECT_EQ(files[1].TempFile, "");
  EXPECT_EQ(files[1].BackupFile, "");
}

TEST_F(TUpdateTest, WithoutBrandingTheUrlEndsInAnEmptyBranding) {
  EnginePlatform bare;  // no registry value at all
  bare.tempDir = temp.Path();
  bare.versions[kProgram] = std::nullopt;
  ScopedPlatform use(bare);
  Answer(kExample);
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram));
  EXPECT_EQ(SentTarget(), kRequestPath + "?fnc=getUpdateInformation&localVersion=0.0.0.0&branding=");
}

// A blank, "#", CR and LF are escaped, while "&", "=", "?", "%" and the backslash go out as they
// are. A raw "#" would begin a fragment and cut off the rest, a raw blank would end the target,
// and a raw CR LF would end the request line and turn "X: 1" into a header.
TEST_F(TUpdateTest, AHostileBrandingStaysOneQueryValue) {
  fake.SetRegistryString("Software\\Vellumark", "Branding", "a&b=c x\\y?%");
  Answer(kExample);
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram));
  EXPECT_EQ(SentTarget(), kRequestPath + "?fnc=getUpdateInformation&localVersion=1.2.3.4&branding=a&b=c%20x\\y?%");
  fake.SetRegistryString("Software\\Vellumark", "Branding", "a&b=c #x\\y\r\nX: 1");
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram));
  EXPECT_EQ(SentTarget(),
            kRequestPath + "?fnc=getUpdateInformation&localVersion=1.2.3.4&branding=a&b=c%20%23x\\y%0D%0AX:%201");
  // Two loads, two requests: the line break in the branding did not start another one.
  EXPECT_EQ(server.Requests().size(), 2u);
}

struct BrandingBytesCase {
  std::string branding;  // the registry value, UTF-8
  std::string sent;      // its bytes in the request line
};

std::ostream& operator<<(std::ostream& os, const BrandingBytesCase& c) { return os << '"' << c.branding << '"'; }

// Gets the server and the engine from TUpdateTest and the case from WithParamInterface, because a
// fixture that already derives from Test cannot use TestWithParam as well.
class TUpdateBrandingBytesTest : public TUpdateTest, public ::testing::WithParamInterface<BrandingBytesCase> {};

// The whole request as it reaches the server: only the branding differs from the plain
// request, and it carries the bytes wizards in the field sent.
TEST_P(TUpdateBrandingBytesTest, TheRequestLineCarriesTheFieldsBytes) {
  fake.SetRegistryString("Software\\Vellumark", "Branding", GetParam().branding);
  Answer(kExample);
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram));
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].raw,
            "GET /update/update.php?fnc=getUpdateInformation&localVersion=1.2.3.4&branding=" + GetParam().sent +
                " HTTP/1.1\r\n"
                "Host: " + server.HostPort() + "\r\n"
                "Accept: text/html, */*\r\n"
                "Accept-Encoding: identity\r\n"
                "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n" +
                test::BackendExtraHeaders() + "\r\n");
}

// The UTF-8 text is turned into Windows-1252 first and escaped byte by byte after that: "ü" is C3
// BC in UTF-8, FC in the code page, and is sent as %FC; "€" becomes 80 and is sent as %80. A
// letter outside the code page becomes a plain "?". Since "%" is not escaped, "%2B" and "100%"
// arrive exactly as they stand in the registry.
INSTANTIATE_TEST_SUITE_P(
    Brandings, TUpdateBrandingBytesTest,
    ::testing::Values(BrandingBytesCase{"a+b", "a+b"}, BrandingBytesCase{"a&b", "a&b"},
                      BrandingBytesCase{"a=b", "a=b"}, BrandingBytesCase{"100%", "100%"},
                      BrandingBytesCase{"%2B", "%2B"}, BrandingBytesCase{"Acme Pro", "Acme%20Pro"},
                      BrandingBytesCase{"x\\y", "x\\y"}, BrandingBytesCase{"a#b", "a%23b"},
                      BrandingBytesCase{"M\xC3\xBCller", "M%FCller"},
                      BrandingBytesCase{"\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", "%C4%D6%DC%E4%F6%FC%DF"},
                      BrandingBytesCase{"\xE2\x82\xAC", "%80"},
                      BrandingBytesCase{"\xC5\x81" "\xC3\xB3" "d\xC5\xBA", "?%F3d?"},  // the code page has "ó" but not "Ł" or "ź"
                      BrandingBytesCase{"[a]{b}|c^d\"e<f>`g'h?i/j:k@l!m$n(o)p*q,r;s~t", "[a]{b}|c^d\"e<f>`g'h?i/j:k@l!m$n(o)p*q,r;s~t"},
                      BrandingBytesCase{"a+b&c=d%e f\\g#h\xC3\xBC", "a+b&c=d%e%20f\\g%23h%FC"}),
    [](const auto& info) { return vel::test::SpeltName(info.param.branding); });

// LoadUpdateInformation fails in two ways. What goes wrong with the server or its answer gives
// false and a text in GetErrorText; a registry value of the wrong type or a temp file that cannot
// be made or written is thrown as a std::runtime_error. A caller has to handle both.
TEST_F(TUpdateTest, ABrandingOfTheWrongTypeIsThrownBeforeAnyRequest) {
  fake.SetRegistryWrongType("Software\\Vellumark", "Branding");
  Answer(kExample);
  try {
    engine.LoadUpdateInformation(kProgram);
    // FAIL leaves the test here when nothing was thrown; without it a missing exception would go
    // unnoticed.
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Ungültiger Datentyp für 'Branding'");
  }
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_FALSE(engine.IsUpdateNeeded());
}

struct FailureCase {
  const char* name;
  Reply reply;
  std::string error;
};

std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.name; }

class TUpdateFailureTest : public TUpdateTest, public ::testing::WithParamInterface<FailureCase> {};

// Loads a good answer first, so that there is something a failure could damage, and then lets the
// second request fail. Version, info and file list must all survive it.
TEST_P(TUpdateFailureTest, IsFalseWithTheErrorAndLeavesTheAnswerAlone) {
  Answer(kExample);
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram));
  ASSERT_TRUE(engine.IsUpdateNeeded());  // 1.2.3.4 < 1.4.0.2

  fake.versions[kProgram] = FileVersion{{1, 5, 0, 0}};
  // A queued reply is used for one request and goes before the standing answer set with Answer.
  server.Queue(GetParam().reply);
  EXPECT_FALSE(engine.LoadUpdateInformation(kProgram));
  EXPECT_EQ(engine.GetErrorText(), GetParam().error);
  EXPECT_EQ(engine.GetNewVersion(), "1.4.0.2");
  EXPECT_EQ(engine.GetInfo(), "Neu in dieser Version:#NL#- Fehlerbehebungen");
  EXPECT_EQ(engine.GetUpdateFiles().size(), 2u);
  EXPECT_FALSE(engine.IsUpdateNeeded()) << "the local version was read anew";
  EXPECT_EQ(temp.List(), std::vector<std::string>{}) << "no temporary file for a failed request";
}

// A redirect is not followed but reported like any other failure. The error text is the status
// line just as the server wrote it, with its protocol version and its own wording ("HTTP/1.0 500
// Kaputt").
INSTANTIATE_TEST_SUITE_P(
    Replies, TUpdateFailureTest,
    ::testing::Values(FailureCase{"not found", Reply::Status(404, "<html>gone</html>"), "HTTP/1.1 404 Not Found"},
                      FailureCase{"redirect", Reply::Redirect("/update/elsewhere.php"), "HTTP/1.1 302 Found"},
                      FailureCase{"server error", Reply::Raw("HTTP/1.0 500 Kaputt\r\n\r\n"), "HTTP/1.0 500 Kaputt"}),
    vel::test::ByLabel());

TEST_F(TUpdateTest, NoServerIsFalseWithAGermanTextAndTheClientsDetail) {
  test::RefusingPort port;
  SetUpdateServerHost("127.0.0.1:" + std::to_string(port.Port()));
  EXPECT_FALSE(engine.LoadUpdateInformation(kProgram));
  // rfind with position 0 gives 0 exactly when the text begins with the wanted one. Only the
  // beginning is compared, and Detail takes the two wordings, one of them from WinHTTP, that the
  // client's message can have.
  EXPECT_EQ(engine.GetErrorText().rfind("Keine Verbindung zum Server möglich (" +
                                            test::Detail("Failed to connect to 127.0.0.1 port",
                                                         "WinHTTP 12029 ERROR_WINHTTP_CANNOT_CONNECT, 127.0.0.1 port"),
                                        0),
            0u)
      << engine.GetErrorText();
}

// The line that begins with "[General]" makes this page count as update information without a
// version, hence success and no update. A page without such a line is refused, as
// AnAnswerWithoutGeneralIsNoUpdateInformation shows.
TEST_F(TUpdateTest, AnHtmlPageMeansNoUpdate) {
  Answer("<!DOCTYPE html>\n<html><body><h1>Wartungsarbeiten</h1>\n[General]</body></html>\n");
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram));
  EXPECT_EQ(engine.GetNewVersion(), "");
  EXPECT_TRUE(engine.GetUpdateFiles().empty());
  EXPECT_FALSE(engine.IsUpdateNeeded());
}

TEST_F(TUpdateTest, ChunkedAnswersAreJoinedAndCutOnesFail) {
  // The chunk sizes are hexadecimal: 11 is 17 bytes, up to "Curren", and 12 is 18 bytes, from
  // "tVersion" to the line break. The cut runs through the key name, so the version is found only
  // if the chunks are joined without a gap.
  server.Queue(Reply::Raw(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
      "11\r\n[General]\r\nCurren\r\n12\r\ntVersion=2.0.0.0\r\n\r\n0\r\n\r\n"));
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram));
  EXPECT_EQ(engine.GetNewVersion(), "2.0.0.0");

  // Read as they arrived, these would install the first files of a release, or a
  // target path cut in the middle, and report success.
  const std::string files = "[General]\r\nCurrentVersion=3.0.0.0\r\n[UpdateFiles]\r\n1=u1;a.txt\r\n2=u2;data/con";
  // Announces 500 bytes and sends 75, after which the connection ends.
  server.Queue(Reply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n" + files));
  EXPECT_FALSE(engine.LoadUpdateInformation(kProgram));
  EXPECT_NE(engine.GetErrorText().find("unvollständig"), std::string::npos) << engine.GetErrorText();

  // The same 75 bytes as a single chunk of size "4b", but without the closing chunk of size 0. Not
  // every HTTP backend notices that this one is missing, so the check runs just where it does.
  if (test::kSeesCutChunkedBodies) {
    char size[8];
    std::snprintf(size, sizeof size, "%zx", files.size());
    server.Queue(Reply::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" +
                            files + "\r\n"));
    EXPECT_FALSE(engine.LoadUpdateInformation(kProgram));
    EXPECT_NE(engine.GetErrorText().find("unvollständig"), std::string::npos) << engine.GetErrorText();
  }

  EXPECT_EQ(engine.GetNewVersion(), "2.0.0.0") << "a failed request leaves the answer before alone";
  // The first answer listed no files, so any entry here would come from one of the cut answers.
  EXPECT_TRUE(engine.GetUpdateFiles().empty());
}

// One file is created for one load, its name starts with "vel" in the temp folder, and nothing is
// left there afterwards.
TEST_F(TUpdateTest, TheAnswerGoesThroughAVelTempFileThatIsRemovedAfterReading) {
  Answer(kExample);
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram));
  ASSERT_EQ(fake.tempFiles.size(), 1u);
  EXPECT_EQ(fake.tempFiles[0].rfind(temp.Path() + "vel", 0), 0u) << fake.tempFiles[0];
  EXPECT_EQ(temp.List(), std::vector<std::string>{});
}

// The temp folder lies under the user's folder, whose name may hold any letter (on
// Windows beyond what the ANSI code page can spell).
TEST_F(TUpdateTest, ATempFolderNamedWithLettersBeyondAsciiWorks) {
  // One of the letters exists in Windows-1252 and the others do not, so going through that code
  // page would lose part of the name. The closing slash matters, because the file name is appended
  // directly to the folder.
  const std::string folder = temp.Path() + "J\xc3\xbcrgen \xce\xa9 \xe6\x9d\xb1/";
  std::filesystem::create_directories(NativePath(folder));
  fake.tempDir = folder;
  Answer(kExample);
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram)) << engine.GetErrorText();
  EXPECT_EQ(engine.GetNewVersion(), "1.4.0.2");
  EXPECT_TRUE(std::filesystem::is_empty(NativePath(folder)));
}

// Without a temp file the answer cannot be read at all. The exception must come before anything is
// stored, so version and file list stay empty.
TEST_F(TUpdateTest, ATempFileThatCannotBeCreatedIsThrown) {
  fake.FailOn(FakeOp::CreateTempFile, "");
  Answer(kExample);
  EXPECT_THROW(engine.LoadUpdateInformation(kProgram), std::runtime_error);
  EXPECT_EQ(engine.GetNewVersion(), "");
  EXPECT_TRUE(engine.GetUpdateFiles().empty());
}

// A temp file whose writes fail: a link to /dev/full in place of the new file. Windows
// has no such device; there the test is skipped.
class FullDiskPlatform : public EnginePlatform {
 public:
  bool linked = false;
  FileValue<std::string> CreateTempFile(const std::string& dir, const std::string& prefix) override {
    // The base class makes the file and records its name. It is then deleted, because symlink
    // fails when the name already exists, and the link takes its place under the same name.
    FileValue<std::string> made = EnginePlatform::CreateTempFile(dir, prefix);
    ::unlink(made.value.c_str());
    linked = ::symlink("/dev/full", made.value.c_str()) == 0;
    // Reports a failed creation, so that the load throws and the test gets to its catch block,
    // where "linked" tells it to skip.
    if (!linked) return FileValue<std::string>::Failed(EIO, "no link");
    return made;
  }
};

// The write error must name the file, and the file must be gone even though the load ended with an
// exception. The folder being empty at the end shows that the link itself was removed.
TEST_F(TUpdateTest, ATempFileThatCannotBeWrittenIsThrownAndRemoved) {
  FullDiskPlatform full;
  full.tempDir = temp.Path();
  // A separate fake shares nothing with the fixture's, so it needs its own temp folder and program
  // version.
  full.versions[kProgram] = FileVersion{{1, 2, 3, 4}};
  ScopedPlatform use(full);
  Answer(kExample);
  try {
    engine.LoadUpdateInformation(kProgram);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    if (!full.linked) GTEST_SKIP() << "no device here that refuses writes";
    ASSERT_EQ(full.tempFiles.size(), 1u);
    EXPECT_EQ(std::string(e.what()), "Die Datei \"" + full.tempFiles[0] + "\" kann nicht geschrieben werden");
  }
  EXPECT_EQ(temp.List(), std::vector<std::string>{});
  EXPECT_EQ(engine.GetNewVersion(), "");
}

TEST_F(TUpdateTest, InfoArrivesAsUtf8FromEitherEncoding) {
  // Bytes F6, DF and 80 are "ö", "ß" and "€" in Windows-1252 but not valid UTF-8, so they are
  // converted; the second answer is valid UTF-8 and stays as it is. The literal is split after
  // \xDF because a hex escape takes in every hex digit that follows, and the "e" of "ere" is one.
  Answer("[General]\nInfo=Gr\xF6\xDF" "ere Fenster \x80 5\n");
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram));
  EXPECT_EQ(engine.GetInfo(), "Gr\xC3\xB6\xC3\x9F" "ere Fenster \xE2\x82\xAC 5");
  Answer("[General]\nInfo=Gr\xC3\xB6\xC3\x9F" "ere Fenster\n");
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram));
  EXPECT_EQ(engine.GetInfo(), "Gr\xC3\xB6\xC3\x9F" "ere Fenster");
}

// Servers written for the Windows program send every text in Windows-1252; UTF-8 stays.
TEST_F(TUpdateTest, EveryTextArrivesAsUtf8FromEitherEncoding) {
  // Entry 2 is UTF-8 and its neighbours are Windows-1252, so the encoding cannot be decided once
  // for the whole answer. Entries 1 and 4 differ only in the first letter, DC or D6; if both
  // became the same replacement character, two files would be given one target.
  Answer("[General]\nCurrentVersion=2.0.0.0 \xDF\nUpdateWebsite=http://www.example/\xE4\n[UpdateFiles]\n"
         "1=u\xE4;%VELLUMARK_PATH%\xDC" "bersicht.chm\n"
         "2=u;%VELLUMARK_PATH%Hilfe\\\xC3\x9C" "bersicht.chm\n"
         "3=u\x80;%VELLUMARK_PATH%\xC4" "nderungen \x96 neu.txt\n"
         "4=u;%VELLUMARK_PATH%\xD6" "bersicht.chm\n");
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram)) << engine.GetErrorText();
  EXPECT_EQ(engine.GetNewVersion(), "2.0.0.0 \xC3\x9F");
  EXPECT_EQ(engine.GetUpdateWebsite(), "http://www.example/\xC3\xA4");
  std::vector<std::pair<std::string, std::string>> got;
  for (const rUpdateFiles& f : engine.GetUpdateFiles()) got.emplace_back(f.URL, f.FileName);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"u\xC3\xA4", "/opt/vellumark/\xC3\x9C" "bersicht.chm"},
                     {"u", "/opt/vellumark/Hilfe/\xC3\x9C" "bersicht.chm"},
                     {"u\xE2\x82\xAC", "/opt/vellumark/\xC3\x84" "nderungen \xE2\x80\x93 neu.txt"},
                     {"u", "/opt/vellumark/\xC3\x96" "bersicht.chm"}}))
      << "names that differ in an umlaut stay different names";
}

// Servers in the field write other things after the target (a date); without a key they
// are ignored as wizards in the field ignore them, and a piece that is a hash or a size
// is still taken, to be checked.
struct PiecesCase {
  const char* name;
  std::string pieces;  // after "URL;target"
  std::string sha256;
  std::optional<std::uint64_t> size;
};

std::ostream& operator<<(std::ostream& os, const PiecesCase& c) { return os << c.name; }

class ExtraPiecesTest : public TUpdateTest, public ::testing::WithParamInterface<PiecesCase> {};

// The load has to succeed in all these cases: where no key is set, a strange third or fourth piece
// is no reason to refuse the answer.
TEST_P(ExtraPiecesTest, AreIgnoredUnlessTheyAreAHashOrASize) {
  Answer("[General]\nCurrentVersion=2.0.0.0\n[UpdateFiles]\n1=http://h/a;%VELLUMARK_PATH%a" + GetParam().pieces + "\n");
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram)) << engine.GetErrorText();
  ASSERT_EQ(engine.GetUpdateFiles().size(), 1u);
  const rUpdateFiles& f = engine.GetUpdateFiles()[0];
  EXPECT_EQ(f.URL, "http://h/a");
  EXPECT_EQ(f.FileName, "/opt/vellumark/a");
  EXPECT_EQ(f.Sha256, GetParam().sha256);
  EXPECT_EQ(f.Size, GetParam().size);
}

// 64 hexadecimal digits are the 32 bytes of a SHA-256. Written in capitals, the hash is stored in
// small letters, so that later comparisons need only one spelling.
const std::string kHashUpper = std::string(64, 'C');
const std::string kHashLower = std::string(64, 'c');

// Each place is judged by itself: a date where the hash belongs does not keep the 17 behind it
// from being taken as the size. 63 digits are no hash. 18446744073709551616 is 2^64, one more than
// a 64-bit number holds, and counts as no size. A size of 0 is a real size and differs from none.
INSTANTIATE_TEST_SUITE_P(
    Pieces, ExtraPiecesTest,
    ::testing::Values(PiecesCase{"a word", ";x", "", std::nullopt},
                      PiecesCase{"a date, then a size", ";2024-05-01;17", "", 17},
                      PiecesCase{"a hash, then a date", ";" + kHashUpper + ";2024-05-01", kHashLower, std::nullopt},
                      PiecesCase{"a hash and a size", ";" + kHashUpper + ";17", kHashLower, 17},
                      PiecesCase{"a hash one digit short, then a size", ";" + std::string(63, 'c') + ";5", "", 5},
                      PiecesCase{"a date and a time in both", ";2024-05-01 12:00;12:00", "", std::nullopt},
                      PiecesCase{"a negative size", ";;-1", "", std::nullopt},
                      PiecesCase{"a size beyond 64 bits", ";;18446744073709551616", "", std::nullopt},
                      PiecesCase{"a fifth piece", ";" + kHashLower + ";0;x", kHashLower, 0}),
    vel::test::ByLabel());

// Repeats of an entry, after the placeholder is expanded; the FilesCase table has the
// lists, this the hash and size the kept entry carries.
TEST_F(TUpdateTest, ARepeatedEntryIsKeptOnceWithWhatEitherLists) {
  Answer("[General]\nCurrentVersion=2.0.0.0\n[UpdateFiles]\n"
         "1=http://h/a;%VELLUMARK_PATH%a\n"
         "2=http://h/b;%VELLUMARK_PATH%b\n"
         "3=http://h/a;%VELLUMARK_PATH%a;" + kHashLower + ";5\n");
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram)) << engine.GetErrorText();
  const TUpdateFiles& f = engine.GetUpdateFiles();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].FileName, "/opt/vellumark/a");
  EXPECT_EQ(f[0].Sha256, kHashLower) << "the repeat's hash is checked on the entry kept";
  EXPECT_EQ(f[0].Size, std::optional<std::uint64_t>(5));
  EXPECT_EQ(f[1].FileName, "/opt/vellumark/b");
}

struct WebsiteCase {
  const char* name;
  std::string written, shown;
};

std::ostream& operator<<(std::ostream& os, const WebsiteCase& c) { return os << c.name; }

class WebsiteTest : public TUpdateTest, public ::testing::WithParamInterface<WebsiteCase> {};

// The address is completed while loading, so the text the user sees is the one that is opened.
TEST_P(WebsiteTest, IsShownAsTheBrowserWillOpenIt) {
  Answer("[General]\nCurrentVersion=2.0.0.0\nUpdateWebsite=" + GetParam().written + "\n");
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram)) << engine.GetErrorText();
  EXPECT_EQ(engine.GetUpdateWebsite(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, WebsiteTest,
    ::testing::Values(WebsiteCase{"www without a scheme", "www.example.com/download", "http://www.example.com/download"},
                      WebsiteCase{"www in capitals", "WWW.example.com", "http://WWW.example.com"},
                      WebsiteCase{"https kept", "https://www.example.com/", "https://www.example.com/"},
                      WebsiteCase{"another host without a scheme", "example.com/download", "example.com/download"},
                      WebsiteCase{"a www folder", "/usr/www.sh", "/usr/www.sh"},
                      WebsiteCase{"none", "", ""}),
    vel::test::ByLabel());

// A second load adds its entries after those already there, even when they are the same: repeats
// are merged within one answer but not across loads. A caller that loads twice therefore sees the
// file twice.
TEST_F(TUpdateTest, TheListIsAppendedToAndShared) {
  Answer("[General]\n[UpdateFiles]\n1=a;%VELLUMARK_PATH%b\n");
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram));
  // A temporary TUpdate writes into the common list and is gone at once. The value is still there
  // after the next load, so records under work keep their TempFile. The last check shows the same
  // list behind both objects.
  TUpdate().GetUpdateFiles()[0].TempFile = "/tmp/velX.tmp";
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram));
  const TUpdateFiles& files = engine.GetUpdateFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].TempFile, "/tmp/velX.tmp");
  EXPECT_EQ(files[1].FileName, "/opt/vellumark/b");
  EXPECT_EQ(&files, &TUpdate().GetUpdateFiles());
}

// One [UpdateFiles] section and the records expected from it. The hash and size are not part of
// the records; where they matter to a case, they show in how many records come out.
struct FilesCase {
  const char* name;
  std::string section;  // lines of [UpdateFiles]
  std::string programFile;
  std::vector<std::pair<std::string, std::string>> records;  // URL, FileName
  std::string error = "";  // when set: refused with this message, nothing read
};

std::ostream& operator<<(std::ostream& os, const FilesCase& c) { return os << c.name; }

class UpdateFilesTest : public TUpdateTest, public ::testing::WithParamInterface<FilesCase> {};

TEST_P(UpdateFilesTest, Records) {
  const FilesCase& c = GetParam();
  fake.versions[c.programFile] = FileVersion{{1, 0, 0, 0}};
  Answer("[General]\nCurrentVersion=2.0.0.0\n[UpdateFiles]\n" + c.section);
  if (!c.error.empty()) {
    EXPECT_FALSE(engine.LoadUpdateInformation(c.programFile));
    EXPECT_EQ(engine.GetErrorText(), c.error);
    EXPECT_EQ(engine.GetNewVersion(), "") << "nothing of a refused answer is taken";
    EXPECT_TRUE(engine.GetUpdateFiles().empty());
    return;
  }
  ASSERT_TRUE(engine.LoadUpdateInformation(c.programFile)) << engine.GetErrorText();
  // URL and target are collected as pairs, in list order, so that the comparison covers their
  // number and sequence too.
  std::vector<std::pair<std::string, std::string>> got;
  for (const rUpdateFiles& f : engine.GetUpdateFiles()) {
    got.emplace_back(f.URL, f.FileName);
    EXPECT_EQ(f.TempFile, "");
    EXPECT_EQ(f.BackupFile, "");
  }
  EXPECT_EQ(got, c.records);
}

// An entry needs at least one semicolon, though URL and target may be empty. Of "1=a;b" and
// "1=c;d" only the first is seen: the key is listed twice, both look-ups give "a;b", and the equal
// records merge. Entries merge after expansion, so "doc\a" equals "doc/a", but not when their
// hashes or sizes differ. Backslashes change in the target, not in the URL or the program
// directory: "/opt/v\m/" plus "a\b" gives "/opt/v\m/a/b". In "  1 = " u ; t " " the outer blanks
// and the quotes go, and the inner blanks stay.
INSTANTIATE_TEST_SUITE_P(
    Entries, UpdateFilesTest,
    ::testing::Values(
        FilesCase{"skips entries without target", "1=a;b\n2=c\n3=d;e\n", kProgram, {{"a", "b"}, {"d", "e"}}},
        FilesCase{"empty target accepted", "1=u;\n", kProgram, {{"u", ""}}},
        FilesCase{"empty value skipped", "1=\n", kProgram, {}},
        FilesCase{"no semicolon skipped", "1=u\n", kProgram, {}},
        FilesCase{"pieces after the fourth ignored", "1=u;t;;;x\n", kProgram, {{"u", "t"}}},
        FilesCase{"a third piece that is no hash", "1=u;t;x\n", kProgram, {{"u", "t"}}},
        FilesCase{"empty middle piece, then no hash", "1=a;;b\n", kProgram, {{"a", ""}}},
        FilesCase{"empty middle piece", "1=a;\n", kProgram, {{"a", ""}}},
        FilesCase{"a size that is no number", "1=u;t;;12 x\n2=v;s;;-1\n", kProgram, {{"u", "t"}, {"v", "s"}}},
        FilesCase{"a size beyond 64 bits", "k=u;t;;18446744073709551616\n", kProgram, {{"u", "t"}}},
        FilesCase{"only semicolons", "1=;;\n", kProgram, {{"", ""}}},
        FilesCase{"file order, not key order", "b=1;x\n2=2;y\n1=3;z\n", kProgram, {{"1", "x"}, {"2", "y"}, {"3", "z"}}},
        FilesCase{"duplicate key: listed twice, first value both times", "1=a;b\n1=c;d\n", kProgram,
                  {{"a", "b"}}},
        FilesCase{"a repeated entry once", "1=u;%VELLUMARK_PATH%a\n2=v;%VELLUMARK_PATH%b\n3=u;%VELLUMARK_PATH%a\n", kProgram,
                  {{"u", "/opt/vellumark/a"}, {"v", "/opt/vellumark/b"}}},
        FilesCase{"a repeat with other separators once", "1=u;%VELLUMARK_PATH%doc\\a\n2=u;%VELLUMARK_PATH%doc/a\n",
                  kProgram, {{"u", "/opt/vellumark/doc/a"}}},
        FilesCase{"one target from two URLs twice", "1=u;%VELLUMARK_PATH%a\n2=v;%VELLUMARK_PATH%a\n", kProgram,
                  {{"u", "/opt/vellumark/a"}, {"v", "/opt/vellumark/a"}}},
        FilesCase{"one URL for two targets twice", "1=u;%VELLUMARK_PATH%a\n2=u;%VELLUMARK_PATH%b\n", kProgram,
                  {{"u", "/opt/vellumark/a"}, {"u", "/opt/vellumark/b"}}},
        FilesCase{"a repeat with another hash twice",
                  "1=u;%VELLUMARK_PATH%a;" + std::string(64, 'c') + "\n2=u;%VELLUMARK_PATH%a;" + std::string(64, 'd') + "\n",
                  kProgram, {{"u", "/opt/vellumark/a"}, {"u", "/opt/vellumark/a"}}},
        FilesCase{"a repeat with another size twice", "1=u;%VELLUMARK_PATH%a;;1\n2=u;%VELLUMARK_PATH%a;;2\n", kProgram,
                  {{"u", "/opt/vellumark/a"}, {"u", "/opt/vellumark/a"}}},
        FilesCase{"placeholder and backslashes", "1=u;%VELLUMARK_PATH%doc\\help.chm\n", kProgram,
                  {{"u", "/opt/vellumark/doc/help.chm"}}},
        FilesCase{"lower-case placeholder untouched", "1=u;%vellumark_path%x\\y\n", kProgram,
                  {{"u", "%vellumark_path%x/y"}}},
        FilesCase{"placeholder twice", "1=u;%VELLUMARK_PATH%%VELLUMARK_PATH%\n", kProgram,
                  {{"u", "/opt/vellumark//opt/vellumark/"}}},
        FilesCase{"URL not expanded", "1=http://x/%VELLUMARK_PATH%\\a;t\n", kProgram,
                  {{"http://x/%VELLUMARK_PATH%\\a", "t"}}},
        FilesCase{"program file without directory", "1=u;%VELLUMARK_PATH%doc\\a\n", "Vellumark", {{"u", "doc/a"}}},
        FilesCase{"relative program file", "1=u;%VELLUMARK_PATH%a\n", "bin/Vellumark", {{"u", "bin/a"}}},
        FilesCase{"backslash of the program directory kept", "1=u;%VELLUMARK_PATH%a\\b\n", "/opt/v\\m/Vellumark",
                  {{"u", "/opt/v\\m/a/b"}}},
        FilesCase{"values trimmed and unquoted", "  1 = \" u ; t \" \n", kProgram, {{" u ", " t "}}}),
    vel::test::ByLabel());

// Entry 1 has the largest size 64 bits can hold, 2^64 - 1, which must come through exactly.
// Entries 2 and 4 show the difference between a size of 0 and no size: an empty file can be
// checked, an unlisted size cannot.
TEST_F(TUpdateTest, SizeAndHashAreReadWhereListed) {
  const std::string hash(64, 'A');
  Answer("[General]\nCurrentVersion=2.0.0.0\n[UpdateFiles]\n"
         "1=u1;t1;" + hash + ";18446744073709551615\n"
         "2=u2;t2;;0\n"
         "3=u3;t3;" + std::string(64, 'e') + "\n"
         "4=u4;t4\n");
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram)) << engine.GetErrorText();
  const TUpdateFiles& f = engine.GetUpdateFiles();
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0].Sha256, std::string(64, 'a'));
  EXPECT_EQ(f[0].Size, std::optional<std::uint64_t>(18446744073709551615u));
  EXPECT_EQ(f[1].Sha256, "");
  EXPECT_EQ(f[1].Size, std::optional<std::uint64_t>(0));
  EXPECT_EQ(f[2].Sha256, std::string(64, 'e'));
  EXPECT_EQ(f[2].Size, std::nullopt);
  EXPECT_EQ(f[3].Sha256, "");
  EXPECT_EQ(f[3].Size, std::nullopt);
}

// Reads one answer with the current engine and with ReadAsWizardsInTheField and expects the same
// URLs and targets. Added hashes, sizes and the [Signature] section must not disturb the older way
// of reading, or programs already installed could no longer update.
TEST_F(TUpdateTest, WizardsInTheFieldReadTheCheckedEntriesToTheSameRecords) {
  const std::string answer =
      "[General]\nCurrentVersion=2.0.0.0\n[UpdateFiles]\n"
      "1=http://h/files/Vellumark;%VELLUMARK_PATH%Vellumark;" + std::string(64, '0') + ";17032\n"
      "2=http://h/files/data/config.ini;%VELLUMARK_PATH%data\\config.ini;" + std::string(64, 'f') + ";0\n"
      "3=http://h/files/x;%VELLUMARK_PATH%x\n"
      "[Signature]\nSignature=RUQ\nTrustedComment=c\nGlobalSignature=AAA\n";
  // A program file without a directory turns the placeholder into nothing, which matches the empty
  // directory given to ExpandTargetPath below.
  fake.versions["Vellumark"] = FileVersion{{1, 0, 0, 0}};
  Answer(answer);
  ASSERT_TRUE(engine.LoadUpdateInformation("Vellumark")) << engine.GetErrorText();
  std::vector<std::pair<std::string, std::string>> now;
  for (const rUpdateFiles& f : engine.GetUpdateFiles()) now.emplace_back(f.URL, f.FileName);
  std::vector<std::pair<std::string, std::string>> before = ReadAsWizardsInTheField(answer);
  // The older reading gives the raw target, so it is expanded here before the two lists are
  // compared: "%VELLUMARK_PATH%data\config.ini" becomes "data/config.ini".
  for (auto& record : before)  // the placeholder and separators, as both expand them
    record.second = ExpandTargetPath(record.second, "");
  EXPECT_EQ(before, now);
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(now[1], std::make_pair(std::string("http://h/files/data/config.ini"), std::string("data/config.ini")));
}

TEST_F(TUpdateTest, AListLongerThanTheKeyListCarriesIsRefused) {
  std::string section;
  // The keys "1" to "3600" alone come to 13293 characters, more than the key list carries. If the
  // list is ever allowed to grow, this number has to grow with it. The answer is refused as a
  // whole, since installing the part that fits would mix files of two releases.
  for (int i = 1; i <= 3600; ++i) section += std::to_string(i) + "=u;t\n";
  Answer("[General]\nCurrentVersion=2.0.0.0\n[UpdateFiles]\n" + section);
  EXPECT_FALSE(engine.LoadUpdateInformation(kProgram));
  EXPECT_EQ(engine.GetErrorText(),
            "Die Dateiliste der Update-Informationen ist länger, als sie gelesen werden kann; "
            "ein Teil des Updates wird nicht angeboten.");
  EXPECT_TRUE(engine.GetUpdateFiles().empty());
}

// An answer that is not empty but has no [General] is an error, so a maintenance page is not
// mistaken for "no update". The length 9 is given because the third body starts with a zero byte:
// taken as a C string it would be empty, and an empty answer is a success.
TEST_F(TUpdateTest, AnAnswerWithoutGeneralIsNoUpdateInformation) {
  for (const std::string& body : {std::string("<!DOCTYPE html>\n<html><body>Wartungsarbeiten</body></html>\n"),
                                  std::string("[UpdateFiles]\n1=u;t\n"), std::string("\x00\x01garbage", 9)}) {
    Answer(body);
    EXPECT_FALSE(engine.LoadUpdateInformation(kProgram)) << body;
    EXPECT_EQ(engine.GetErrorText(), "Die Antwort des Update-Servers enthält keine Update-Informationen.");
  }
  EXPECT_EQ(temp.List(), std::vector<std::string>{});
}

// The counterpart: nothing at all, a bare line break, or a [General] without CurrentVersion is a
// valid way of saying that there is nothing new. These loads succeed and leave the version empty.
TEST_F(TUpdateTest, AnEmptyAnswerOrOneWithoutVersionMeansNoUpdate) {
  for (const std::string& body : {std::string(""), std::string("\r\n"), std::string("[General]\nInfo=nichts\n")}) {
    Answer(body);
    ASSERT_TRUE(engine.LoadUpdateInformation(kProgram)) << body;
    EXPECT_EQ(engine.GetNewVersion(), "");
    EXPECT_FALSE(engine.IsUpdateNeeded());
  }
}

// "velocity" gives files that start with "vel", and the shorter "ab" is used as it is. The file
// already exists and is empty when the name is returned, so the name is taken and two calls cannot
// get the same one.
TEST_F(TUpdateTest, GetTempFileUsesTheFirstThreeCharactersAsPrefix) {
  for (const char* name : {"velocity", "vel", "ab"}) {
    std::string file = engine.GetTempFile(name);
    std::string prefix = std::string(name).substr(0, 3);
    EXPECT_EQ(file.rfind(temp.Path() + prefix, 0), 0u) << file;
    EXPECT_EQ(test::ReadFileBytes(file), "");
  }
  EXPECT_NE(engine.GetTempFile("vel"), engine.GetTempFile("vel")) << "a new file each time";
  fake.FailOn(FakeOp::CreateTempFile, "");
  // Here a failure is an empty name, not an exception as in LoadUpdateInformation.
  EXPECT_EQ(engine.GetTempFile("vel"), "");
}

}  // namespace
}  // namespace vel

namespace vel {
namespace {

// With a key built in, only answers signed by it count.
std::string Information(const std::string& general = "", const std::string& entry = "") {
  return "[General]\r\nCurrentVersion=1.4.0.2\r\nInfo=Neu\r\nUpdateWebsite=\r\n" + general +
         "[UpdateFiles]\r\n1=http://h/Vellumark;%VELLUMARK_PATH%Vellumark;" + std::string(64, 'a') +
         ";17032\r\n" + entry;
}

// Both key pairs are made in temp, the folder the engine uses too, so their four files appear
// whenever a test lists it.
class SignedAnswerTest : public TUpdateTest {
 protected:
  test::MinisignKeys vendor = test::MinisignKeyPair(temp, "vendor");
  test::MinisignKeys stranger = test::MinisignKeyPair(temp, "stranger");
  // Makes the vendor's key the one trusted key for as long as the object lives. It reads vendor
  // and so has to be declared after it.
  PublicKeysForTesting keys{{vendor.publicKey}};

  std::string SignedBy(const test::MinisignKeys& k, const std::string& content) {
    return test::MinisignSignedAnswer(k, scratch, content);
  }
  // Signing works in a folder of its own, so that its files do not show up when a test checks temp
  // for leftovers.
  test::TempDir scratch;
};

// An expiry far in the future does not stand in the way, and the hash and size arrive in the
// record.
TEST_F(SignedAnswerTest, AnAnswerSignedByMinisignIsRead) {
  Answer(SignedBy(vendor, Information("Expires=2099-12-31T23:59:59Z\r\n")));
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram)) << engine.GetErrorText();
  EXPECT_EQ(engine.GetNewVersion(), "1.4.0.2");
  EXPECT_EQ(engine.GetInfo(), "Neu");
  ASSERT_EQ(engine.GetUpdateFiles().size(), 1u);
  EXPECT_EQ(engine.GetUpdateFiles()[0].FileName, "/opt/vellumark/Vellumark");
  EXPECT_EQ(engine.GetUpdateFiles()[0].Sha256, std::string(64, 'a'));
  EXPECT_EQ(engine.GetUpdateFiles()[0].Size, std::optional<std::uint64_t>(17032));
}

// Replaces the fixture's single key for this test. The vendor's key is second in the list and the
// stranger's first, so a signature must be accepted whichever place its key has.
TEST_F(SignedAnswerTest, EachKeyOfARotationIsTrusted) {
  PublicKeysForTesting both{{stranger.publicKey, vendor.publicKey}};
  Answer(SignedBy(vendor, Information()));
  EXPECT_TRUE(engine.LoadUpdateInformation(kProgram)) << engine.GetErrorText();
  Answer(SignedBy(stranger, Information()));
  EXPECT_TRUE(engine.LoadUpdateInformation(kProgram)) << engine.GetErrorText();
}

// Lets a case sign its answer with either key without knowing the fixture.
struct Signers {
  std::function<std::string(const std::string&)> Signed, SignedByStranger;
};

struct RefusedCase {
  const char* name;
  // A function and not a finished text: the table is set up outside the fixture, whose keys exist
  // only while a test runs.
  std::function<std::string(const Signers&)> answer;
  std::string error;
};

std::ostream& operator<<(std::ostream& os, const RefusedCase& c) { return os << c.name; }

class SignedAnswerRefusedTest : public SignedAnswerTest, public ::testing::WithParamInterface<RefusedCase> {
 protected:
  Signers signers{[this](const std::string& c) { return SignedBy(vendor, c); },
                  [this](const std::string& c) { return SignedBy(stranger, c); }};
};

// Accepts a good answer first and then offers the bad one. The refusal must give the exact text
// and leave the version and the one file of the good answer as they were.
TEST_P(SignedAnswerRefusedTest, IsAFailedRequestThatChangesNothing) {
  Answer(SignedBy(vendor, Information()));
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram)) << engine.GetErrorText();

  Answer(GetParam().answer(signers));
  EXPECT_FALSE(engine.LoadUpdateInformation(kProgram));
  std::string error = GetParam().error;
  // The key pair is made anew for each test, so its id cannot stand in the table. The 10
  // characters of "<stranger>" are replaced by the id read from the public key.
  if (std::size_t at = error.find("<stranger>"); at != std::string::npos)
    error.replace(at, 10, minisign::KeyIdText(minisign::ParsePublicKey(stranger.publicKey)->id));
  EXPECT_EQ(engine.GetErrorText(), error);
  EXPECT_EQ(engine.GetNewVersion(), "1.4.0.2");
  EXPECT_EQ(engine.GetUpdateFiles().size(), 1u) << "nothing of the refused answer was added";
  // No file was fetched on the strength of a refused answer.
  for (const auto& request : server.Requests()) EXPECT_EQ(request.path, kRequestPath);
  // The four key files belong to the fixture; a temp file left by the engine would be a fifth
  // name.
  EXPECT_EQ(temp.List(), (std::vector<std::string>{"stranger.key", "stranger.pub", "vendor.key", "vendor.pub"}));
}

// Changes the lowest bit of one byte and keeps the length, so that nothing but the signature can
// give the change away.
std::string Flipped(std::string answer, std::size_t at) {
  answer[at] ^= 0x01;
  return answer;
}

// The order of the checks shows in the messages. The signature comes first, so an HTML page is
// "not signed"; only a page that is signed is told that it holds no update information. A date
// without a time, "2020-01-01", means midnight UTC. With a key set, an entry lacking a hash or
// size, or with a date in its place, refuses the whole answer, while ExtraPiecesTest shows the
// same being passed over without a key.
INSTANTIATE_TEST_SUITE_P(
    Answers, SignedAnswerRefusedTest,
    ::testing::Values(
        RefusedCase{"unsigned", [](auto&) { return Information(); },
                    "Die Update-Informationen sind nicht signiert."},
        RefusedCase{"empty", [](auto&) { return std::string(); }, "Die Update-Informationen sind nicht signiert."},
        RefusedCase{"an HTML page", [](auto&) { return std::string("<html><body>Wartung</body></html>"); },
                    "Die Update-Informationen sind nicht signiert."},
        RefusedCase{"a flipped byte in the version",
                    [](auto& t) { std::string a = t.Signed(Information());
                                  // Two characters on is the "4", which becomes "5": the answer
                                  // still reads well and offers 1.5.0.2.
                                  return Flipped(a, a.find("1.4.0.2") + 2); },
                    "Die Signatur der Update-Informationen ist ungültig: ihr Inhalt wurde nach dem Signieren verändert."},
        RefusedCase{"a flipped byte in a hash",
                    [](auto& t) { std::string a = t.Signed(Information());
                                  // The first "aaaa" is the start of the hash in entry "1"; its
                                  // "a" becomes a backquote.
                                  return Flipped(a, a.find("aaaa")); },
                    "Die Signatur der Update-Informationen ist ungültig: ihr Inhalt wurde nach dem Signieren verändert."},
        RefusedCase{"a flipped byte in the trusted comment",
                    [](auto& t) { std::string a = t.Signed(Information());
                                  // "TrustedComment=" has 15 characters, so this is the second one
                                  // of the value. The capital T keeps the search from stopping at
                                  // "UntrustedComment=".
                                  return Flipped(a, a.find("TrustedComment=") + 16); },
                    "Der signierte Kommentar der Update-Informationen wurde verändert."},
        RefusedCase{"a second [General] after the signature",
                    [](auto& t) { return t.Signed(Information()) + "[General]\r\nCurrentVersion=9.0.0.0\r\n"; },
                    "Nach der Signatur der Update-Informationen folgt weiterer Inhalt (\"[General]\")."},
        RefusedCase{"a trailing line",
                    [](auto& t) { return t.Signed(Information()) + "3=http://evil/x;%VELLUMARK_PATH%x\r\n"; },
                    "Nach der Signatur der Update-Informationen folgt weiterer Inhalt (\"3=http://evil/x;%VELLUMARK_PATH%x\")."},
        RefusedCase{"the signature section cut short",
                    [](auto& t) { std::string a = t.Signed(Information());
                                  // Cuts before the last key, so the section is there but lacks
                                  // one of its parts.
                                  return a.substr(0, a.find("GlobalSignature=")); },
                    "Die Signatur der Update-Informationen ist unvollständig."},
        RefusedCase{"signed by another key",
                    [](auto& t) { return t.SignedByStranger(Information()); },
                    "Die Update-Informationen sind mit einem unbekannten Schlüssel (<stranger>) signiert."},
        RefusedCase{"expired",
                    [](auto& t) { return t.Signed(Information("Expires=2020-01-01\r\n")); },
                    "Die Update-Informationen sind am 2020-01-01 00:00:00 UTC abgelaufen."},
        RefusedCase{"an unreadable expiry",
                    [](auto& t) { return t.Signed(Information("Expires=bald\r\n")); },
                    "Das Ablaufdatum der Update-Informationen (Expires) ist ungültig."},
        RefusedCase{"an entry without hash",
                    [](auto& t) { return t.Signed(Information("", "2=http://h/a;%VELLUMARK_PATH%a;;5\r\n")); },
                    "Der Eintrag \"2\" der Dateiliste nennt nicht Größe und Prüfsumme der Datei."},
        RefusedCase{"an entry without size",
                    [](auto& t) { return t.Signed(Information("", "b=http://h/a;%VELLUMARK_PATH%a;" + std::string(64, '1') + "\r\n")); },
                    "Der Eintrag \"b\" der Dateiliste nennt nicht Größe und Prüfsumme der Datei."},
        RefusedCase{"an entry with a date as hash",
                    [](auto& t) { return t.Signed(Information("", "2=http://h/a;%VELLUMARK_PATH%a;2024-05-01;5\r\n")); },
                    "Der Eintrag \"2\" der Dateiliste hat keine gültige SHA-256-Prüfsumme."},
        RefusedCase{"an entry with a date as size",
                    [](auto& t) { return t.Signed(Information("", "2=http://h/a;%VELLUMARK_PATH%a;" + std::string(64, '1') + ";2024-05-01\r\n")); },
                    "Der Eintrag \"2\" der Dateiliste hat keine gültige Größe."},
        RefusedCase{"signed, but no update information",
                    [](auto& t) { return t.Signed("<html>Wartung</html>\n"); },
                    "Die Antwort des Update-Servers enthält keine Update-Informationen."}),
    [](const auto& info) {
      std::string name;
      // GoogleTest wants names of letters, digits and underscores, so each other character becomes
      // "_". Two labels must still differ after that. The cast is needed because isalnum is
      // undefined for negative char values.
      for (char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// A complete entry of the file list, as update-publish writes it.
std::string Entry(const std::string& key, const std::string& name) {
  return key + "=http://h/" + name + ";%VELLUMARK_PATH%" + name + ";" + std::string(64, 'b') + ";5\r\n";
}

// Two different keys with equal entries are harmless and merge into one file, even in a signed
// answer. One key used twice is refused there, as PassedOverEntryTest shows.
TEST_F(SignedAnswerTest, TwoKeysWithTheSameEntryAreOneFile) {
  Answer(SignedBy(vendor, Information("", Entry("2", "a") + Entry("3", "a"))));
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram)) << engine.GetErrorText();
  std::vector<std::string> targets;
  for (const rUpdateFiles& f : engine.GetUpdateFiles()) targets.push_back(f.FileName);
  EXPECT_EQ(targets, (std::vector<std::string>{"/opt/vellumark/Vellumark", "/opt/vellumark/a"}));
}

// Lines of [UpdateFiles] (after the complete entry "1") that the reader passes over.
struct PassedOverCase {
  const char* name;
  std::string lines;
  std::string error;                        // with a key: the whole answer refused
  std::vector<std::string> targetsWithoutKey;  // without one: what is read, as before signing
};

std::ostream& operator<<(std::ostream& os, const PassedOverCase& c) { return os << c.name; }

class PassedOverEntryTest : public SignedAnswerTest, public ::testing::WithParamInterface<PassedOverCase> {
 protected:
  // The expiry lies far ahead, so that a refusal can come only from the added lines.
  std::string Content() const { return Information("Expires=2099-12-31\r\n", GetParam().lines); }
  std::vector<std::string> Targets() {
    std::vector<std::string> targets;
    for (const rUpdateFiles& f : engine.GetUpdateFiles()) targets.push_back(f.FileName);
    return targets;
  }
};

// A signed list must be complete: if a line were skipped, part of a release would be installed and
// reported as the whole.
TEST_P(PassedOverEntryTest, RefusesTheWholeSignedAnswer) {
  Answer(SignedBy(vendor, Content()));
  EXPECT_FALSE(engine.LoadUpdateInformation(kProgram));
  EXPECT_EQ(engine.GetErrorText(), GetParam().error);
  EXPECT_EQ(engine.GetNewVersion(), "");
  EXPECT_EQ(Targets(), std::vector<std::string>{}) << "not even the complete entries are taken";
}

TEST_P(PassedOverEntryTest, WithoutAKeyTheRestIsReadAsBefore) {
  // Takes the place of the fixture's key for this test. With an empty list no signature is asked
  // for, and the unsigned content is accepted.
  PublicKeysForTesting none{std::vector<std::string>{}};
  Answer(Content());
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram)) << engine.GetErrorText();
  EXPECT_EQ(engine.GetNewVersion(), "1.4.0.2");
  EXPECT_EQ(Targets(), GetParam().targetsWithoutKey);
}

const std::string kFirst = "/opt/vellumark/Vellumark";

INSTANTIATE_TEST_SUITE_P(
    Lines, PassedOverEntryTest,
    ::testing::Values(
        PassedOverCase{"an entry without target", Entry("2", "a") + "3=http://h/b\r\n" + Entry("4", "c"),
                       "Der Eintrag \"3\" der Dateiliste nennt keine Zieldatei.",
                       {kFirst, "/opt/vellumark/a", "/opt/vellumark/c"}},
        PassedOverCase{"an empty entry", "2=\r\n", "Der Eintrag \"2\" der Dateiliste nennt keine Zieldatei.",
                       {kFirst}},
        PassedOverCase{"a key named twice", Entry("2", "a") + Entry("1", "b"),
                       "Der Eintrag \"1\" der Dateiliste kommt mehrfach vor.",
                       {kFirst, "/opt/vellumark/a"}},
        PassedOverCase{"a key named twice in another case", Entry("k", "a") + Entry("K", "b"),
                       "Der Eintrag \"K\" der Dateiliste kommt mehrfach vor.",
                       {kFirst, "/opt/vellumark/a"}},
        PassedOverCase{"a line without an equals sign", "http://h/b;%VELLUMARK_PATH%b\r\n",
                       "Die Dateiliste der Update-Informationen enthält eine Zeile, die kein Eintrag ist "
                       "(\"http://h/b;%VELLUMARK_PATH%b\").",
                       {kFirst}},
        PassedOverCase{"an empty key name", "=http://h/b;%VELLUMARK_PATH%b;" + std::string(64, 'b') + ";5\r\n",
                       "Die Dateiliste der Update-Informationen enthält eine Zeile, die kein Eintrag ist "
                       "(\"=http://h/b;%VELLUMARK_PATH%b;bbbbbbbbbb...\").",
                       {kFirst}},
        PassedOverCase{"a section header without its bracket", "[Dateien\r\n" + Entry("2", "a"),
                       "Die Dateiliste der Update-Informationen enthält eine Zeile, die kein Eintrag ist "
                       "(\"[Dateien\").",
                       {kFirst, "/opt/vellumark/a"}},
        PassedOverCase{"a second file list", "[Extra]\r\n[updatefiles]\r\n" + Entry("2", "a"),
                       "Die Update-Informationen enthalten die Dateiliste mehr als einmal.", {kFirst}}),
    vel::test::ByLabel());

// A cancelled engine object: the request under way ends at once, a later one ends before
// it goes out, and the engine state stays as it was (but for the local version). Another
// object asks again.
TEST_F(TUpdateTest, CancelEndsTheRequestUnderWayAndEveryLaterOneLeavingTheStateAsItWas) {
  // kExample goes out one byte a second. With its 255 bytes that takes over four minutes, so a
  // load that ends within three seconds was ended by Cancel and not by the server.
  std::vector<std::string> oneByteASecond;
  for (char c : kExample) oneByteASecond.emplace_back(1, c);
  server.Route(kRequestPath, Reply::Slow(oneByteASecond, std::chrono::milliseconds(1000)));
  const auto start = std::chrono::steady_clock::now();
  // LoadUpdateInformation blocks this thread, so Cancel has to come from another one, and it must
  // work while a load is running on the same object. The 300 ms give the request time to get under
  // way.
  std::thread user([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    engine.Cancel();
  });
  EXPECT_FALSE(engine.LoadUpdateInformation(kProgram));
  // The thread uses the fixture and must end before the test does; destroying a std::thread that
  // was not joined terminates the program.
  user.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_NE(engine.GetErrorText().find("abgebrochen"), std::string::npos) << engine.GetErrorText();
  EXPECT_EQ(engine.GetNewVersion(), "");
  EXPECT_TRUE(engine.GetUpdateFiles().empty());

  Answer(kExample);
  // The server would now answer at once. An unchanged number of requests shows that the cancelled
  // object refuses before it connects.
  const std::size_t asked = server.Requests().size();
  EXPECT_FALSE(engine.LoadUpdateInformation(kProgram));
  EXPECT_EQ(server.Requests().size(), asked);
  EXPECT_TRUE(engine.GetUpdateFiles().empty());

  // Cancelling belongs to the object and not to the shared state, so trying again takes a new
  // TUpdate. The two files also show that the cancelled loads added nothing to the common list.
  TUpdate again;
  EXPECT_TRUE(again.LoadUpdateInformation(kProgram)) << again.GetErrorText();
  EXPECT_EQ(again.GetNewVersion(), "1.4.0.2");
  EXPECT_EQ(again.GetUpdateFiles().size(), 2u);
}

}  // namespace
}  // namespace vel
