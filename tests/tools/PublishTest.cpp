// update-publish on real folders: the exact update-information file it writes, the
// published layout, and the values it derives (version, information text, limits).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "tests/support/TempDir.h"
#include "tools/publish/InfoText.h"
#include "tests/tools/PublishRun.h"
#include "tools/publish/PublishCli.h"
#include "tools/publish/ReleaseVersion.h"
#include "tools/publish/UpdateInfoFile.h"
#include "tests/support/CaseName.h"

namespace fs = std::filesystem;
using vel::test::ReadFileBytes;
using vel::test::CliResult;
using vel::test::Publish;
using vel::test::TempDir;
using vel::test::WriteFile;

namespace {

// File names chosen for what the format and URLs make of them: blanks and '#' to
// escape in the URL, '%' that is no escape, INI-looking brackets and '=', UTF-8, and a
// byte order in which digits, capitals, brackets and small letters sort apart.
const std::vector<std::pair<std::string, std::string>> kRelease = {
    {"Vellumark", "\x7f" "ELF program 1.4"},
    {"readme.txt", "Vellumark 1.4\n"},
    {"data/config.ini", "[Vellumark]\nTheme=modern\n"},
    {"data/templates/letter.txt", "Dear {Name},\n"},
    {"Docs/Read Me #1.txt", "read me"},
    {"[x]=y.txt", "brackets"},
    {"100%.txt", "percent"},
    {"\xC3\xBC.txt", "umlaut"},
};

// Folders such as data/templates come from the relative names in kRelease, and the same list is
// used again to check the published copies.
void MakeRelease(const fs::path& folder) {
  for (const auto& [rel, content] : kRelease) WriteFile(folder / rel, content);
}

// Compares the whole file byte for byte, so a change in entry order, escaping, hashing or line
// ends shows up here.
TEST(PublishTest, WritesTheUpdateInformationAndCopiesEveryFile) {
  TempDir tmp;
  MakeRelease(tmp / "release");
  // Mixes both kinds of line end and finishes with an empty line: each inner break must become one
  // #NL#, and the end must be trimmed.
  WriteFile(tmp / "info.txt", "Neu in 1.4:\r\n- Vorlagen\n- Speichern\n\n");
  chmod((tmp / "release/Vellumark").c_str(), 0755);

  // The path of the base URL, /vm/files/, decides where the copies go below the output folder,
  // while the update information stays in update/.
  const CliResult r = Publish({"--version", "1.4.0.2", "--base-url",
                               "http://updates.test:8080/vm/files/", "--info",
                               (tmp / "info.txt").string(), (tmp / "release").string(),
                               (tmp / "out").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");

  const std::string b = "http://updates.test:8080/vm/files/";
  // Each entry reads URL;target;SHA-256;size. The URL is percent-encoded, but the target keeps the
  // plain name with backslashes between folders: "100%.txt" is 100%25.txt in the one and unchanged
  // in the other. Entries follow byte order, so '1' (0x31) comes before 'D', 'V', '[' (0x5B), 'd',
  // 'r' and at last the UTF-8 name (0xC3).
  const std::string expected =
      "[General]\n"
      "CurrentVersion=1.4.0.2\n"
      "Info=Neu in 1.4:#NL#- Vorlagen#NL#- Speichern\n"
      "UpdateWebsite=\n"
      "[UpdateFiles]\n"
      "1=" + b + "100%25.txt;%VELLUMARK_PATH%100%.txt;fd86717aca41c558c78c19ab2b50691179a57ba5200bc7e3317be70efd4043ad;7\n"
      "2=" + b + "Docs/Read%20Me%20%231.txt;%VELLUMARK_PATH%Docs\\Read Me #1.txt;3f22095641508576e91dc7c6c7f7e08a093985d53ea998043c6619ad240dc92c;7\n"
      "3=" + b + "Vellumark;%VELLUMARK_PATH%Vellumark;21af69de6f1bd02565b4af649e485e2cafdabd3399939c7af80c9ead0b0eb3a5;16\n"
      "4=" + b + "%5Bx%5D%3Dy.txt;%VELLUMARK_PATH%[x]=y.txt;2200a08abc6c0b1ec3b348c2230e80df8fa8dd4aae1ba8e1d0b8bc19c39a14a1;8\n"
      "5=" + b + "data/config.ini;%VELLUMARK_PATH%data\\config.ini;bdda824afbd0abd7220fe2dd9b6d26264da9ba99bb2682fa6ee6056c40f66a7e;25\n"
      "6=" + b + "data/templates/letter.txt;%VELLUMARK_PATH%data\\templates\\letter.txt;bca3ed6088f4b6399d552069a69bf271522bc0fcb7b98a1818876523ebbdb6cf;13\n"
      "7=" + b + "readme.txt;%VELLUMARK_PATH%readme.txt;b3471a37955ce0b3629d9a4b73ba91acaca14a11cc615d00da9c62f22a971981;14\n"
      "8=" + b + "%C3%BC.txt;%VELLUMARK_PATH%\xC3\xBC.txt;46265dd2e7076be5d1b793a7042ca66a0e7cbea186cdf38c335d6425ab6e01b4;6\n";
  EXPECT_EQ(ReadFileBytes(tmp / "out/update/update.php"), expected);

  // The files lie where their URLs point, relative to the folder as document root.
  for (const auto& [rel, content] : kRelease)
    EXPECT_EQ(ReadFileBytes(tmp / "out/vm/files" / rel), content) << rel;
  // Copying the bytes alone would lose the mode set by chmod above, and a downloaded folder could
  // then hold a program that does not start.
  struct stat st {};
  ASSERT_EQ(stat((tmp / "out/vm/files/Vellumark").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR) << "the program file stays executable";
  EXPECT_NE(r.out.find("8 files"), std::string::npos) << r.out;
}

TEST(PublishTest, DefaultBaseUrlIsTheBuiltInHostsFilesFolder) {
  TempDir tmp;
  WriteFile(tmp / "release/a.txt", "a");
  ASSERT_EQ(Publish({"--version", "2.0.0.0", (tmp / "release").string(), (tmp / "out").string()})
                .code,
            0);
  // The host is a macro joined to the literals at compile time, so the expectation follows the
  // host the build was set up with.
  EXPECT_EQ(ReadFileBytes(tmp / "out/update/update.php"),
            "[General]\nCurrentVersion=2.0.0.0\nInfo=\nUpdateWebsite=\n[UpdateFiles]\n"
            "1=http://" VELLUMARK_UPDATE_HOST "/files/a.txt;%VELLUMARK_PATH%a.txt;"
            "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb;1\n");
  EXPECT_EQ(ReadFileBytes(tmp / "out/files/a.txt"), "a");
}

// With --website there is no release folder: the one path given is the output. The [UpdateFiles]
// header is still written, with nothing below it, and the '?' and '=' of the address stay as
// given.
TEST(PublishTest, WebsiteReleasePublishesTheAddressAndNoFiles) {
  TempDir tmp;
  const CliResult r = Publish({"--version", "3.0.0.0", "--website",
                               "https://vellumark.test/download?v=3", (tmp / "out").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(tmp / "out/update/update.php"),
            "[General]\nCurrentVersion=3.0.0.0\nInfo=\n"
            "UpdateWebsite=https://vellumark.test/download?v=3\n[UpdateFiles]\n");
  EXPECT_FALSE(fs::exists(tmp / "out/files"));
}

TEST(PublishTest, VersionIsReadFromTheProgramFilesVersionNote) {
  TempDir tmp;
  MakeRelease(tmp / "release");
  fs::copy_file(VEL_DEMO_PROGRAM_1_4, tmp / "release/Vellumark",
                fs::copy_options::overwrite_existing);
  const CliResult r = Publish({"--version-from", (tmp / "release/Vellumark").string(),
                               (tmp / "release").string(), (tmp / "out").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(tmp / "out/update/update.php").substr(0, 33),
            "[General]\nCurrentVersion=1.4.0.2\n");
}

// --- the version text ------------------------------------------------------------

struct VersionCase {
  std::string given;
  std::string canonical;  // "" = refused
};

class VersionTextTest : public ::testing::TestWithParam<VersionCase> {};

// An empty `canonical` asks for an exception, so one table holds accepted and refused texts. The
// refused empty text fits in as well, since only `given` is empty there by chance.
TEST_P(VersionTextTest, IsFourNumbersUpTo65535) {
  const VersionCase& c = GetParam();
  if (c.canonical.empty()) {
    EXPECT_THROW(vel::publish::NormalizeVersion(c.given), std::runtime_error) << c.given;
  } else {
    EXPECT_EQ(vel::publish::NormalizeVersion(c.given), c.canonical);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionTextTest,
    ::testing::Values(VersionCase{"1.4.0.2", "1.4.0.2"}, VersionCase{"01.02.0.00", "1.2.0.0"},
                      VersionCase{"65535.65535.65535.65535", "65535.65535.65535.65535"},
                      VersionCase{"1.2.3.65536", ""}, VersionCase{"99999999999.0.0.0", ""},
                      VersionCase{"1.2.3", ""}, VersionCase{"1.2.3.4.5", ""},
                      VersionCase{"1.2.3.", ""}, VersionCase{"1..2.3", ""},
                      VersionCase{"", ""}, VersionCase{" 1.2.3.4", ""},
                      VersionCase{"1.2.3.4 ", ""}, VersionCase{"-1.2.3.4", ""},
                      VersionCase{"+1.2.3.4", ""}, VersionCase{"1.2.x.4", ""},
                      VersionCase{"0x1.2.3.4", ""}),
    [](const auto& info) { return vel::test::SpeltName(info.param.given); });

// --- the information text --------------------------------------------------------

struct InfoCase {
  // Becomes the gtest name as it stands, so it must be unique and made of letters, digits and
  // underscores.
  std::string name;
  std::string text;
  std::string value;
};

class InfoTextTest : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InfoTextTest, BecomesOneLineWithMarkers) {
  EXPECT_EQ(vel::publish::InfoValueFromText(GetParam().text), GetParam().value);
}

// "\r\n" counts as one break and a lone "\r" as one too, so "a\r\n\rb" gives two markers. Blank
// lines survive inside the text but not at its ends. Quotes are accepted as long as they do not
// enclose the whole value.
INSTANTIATE_TEST_SUITE_P(
    Cases, InfoTextTest,
    ::testing::Values(
        InfoCase{"unix", "a\nb\n", "a#NL#b"}, InfoCase{"windows", "a\r\nb\r\n", "a#NL#b"},
        InfoCase{"old_mac", "a\rb", "a#NL#b"},
        InfoCase{"empty_lines_kept_inside", "a\n\n\nb", "a#NL##NL##NL#b"},
        InfoCase{"mixed_crlf_then_cr", "a\r\n\rb", "a#NL##NL#b"},
        InfoCase{"ends_trimmed", "  \n a \t\n\n", "a"},
        InfoCase{"bom_dropped", "\xEF\xBB\xBFNeu", "Neu"},
        InfoCase{"rtf_kept_as_is", "{\\rtf1\\ansi\n{\\b Neu}\\par\r\n- x\\par\n}\n",
                 "{\\rtf1\\ansi#NL#{\\b Neu}\\par#NL#- x\\par#NL#}"},
        InfoCase{"inner_quotes_kept", "\"a\" und \"b", "\"a\" und \"b"}),
    [](const auto& info) { return info.param.name; });

TEST(InfoTextTest, RefusesWhatTheReaderWouldChange) {
  // Nothing is left of this text once its ends are trimmed.
  EXPECT_THROW(vel::publish::InfoValueFromText(" \r\n"), std::runtime_error);
  // The length has to be given: built from the literal alone, the string would end at the NUL and
  // hold just "a".
  EXPECT_THROW(vel::publish::InfoValueFromText(std::string("a\0b", 3)), std::runtime_error);
  // The line end is trimmed first, so the quotes do enclose the value, and a reader of INI files
  // would strip them.
  EXPECT_THROW(vel::publish::InfoValueFromText("\"quoted\"\n"), std::runtime_error);
  EXPECT_THROW(vel::publish::InfoValueFromText("'quoted'"), std::runtime_error);
}

// --- what the reader takes in --------------------------------------------------

TEST(UpdateInfoLimitsTest, ValuesUpTo2047CharactersFit) {
  vel::publish::UpdateInformation info;
  info.currentVersion = "1.0.0.0";
  info.info = std::string(2047, 'x');
  EXPECT_NO_THROW(vel::publish::FormatUpdateInformation(info));
  // One character more, 2048 in all, must be refused.
  info.info += 'x';
  EXPECT_THROW(vel::publish::FormatUpdateInformation(info), std::runtime_error);

  // Emptied so that the oversized text cannot be the cause of the next exception: from here on the
  // limit is tested on a file entry.
  info.info.clear();
  info.files = {"http://h/" + std::string(2038, 'f')};  // 2047 characters
  EXPECT_NO_THROW(vel::publish::FormatUpdateInformation(info));
  info.files[0] += 'f';
  EXPECT_THROW(vel::publish::FormatUpdateInformation(info), std::runtime_error);
}

// The sum, each key with its terminator: 9 keys of 2 characters, 90 of 3, 900 of 4 and 2499 of 5
// make 18 + 270 + 3600 + 12495 = 16383, and the list's own terminator makes 16384. Key 3499 would
// add 5 more.
TEST(UpdateInfoLimitsTest, KeyListFitsAtMost3498Entries) {
  // Keys "1".."3498" with terminators plus the list's own: 16384 characters exactly.
  vel::publish::UpdateInformation info;
  info.currentVersion = "1.0.0.0";
  // The entries are as short as can be, so that the number of keys is what reaches a limit and not
  // the length of a value.
  info.files.assign(3498, "u;t");
  EXPECT_NO_THROW(vel::publish::FormatUpdateInformation(info));
  info.files.push_back("u;t");
  EXPECT_THROW(vel::publish::FormatUpdateInformation(info), std::runtime_error);
}

}  // namespace
