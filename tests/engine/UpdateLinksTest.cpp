// Section UpdateLinks of the update information: which lines become link entries, which
// refuse the answer (with the German reason), and that wizards in the field, which read
// the file list alone, see the same records with or without it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/IniFile.h"
#include "engine/UpdateInformation.h"
#include "tests/engine/FieldReading.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

// 64 characters is the length of a SHA-256 in hex, so callers must pass a hex digit for the result
// to look like a real hash.
std::string Hash(char c) { return std::string(64, c); }

// Two files as update-publish writes them: lib\libx.so.1 and the program.
const std::string kFiles =
    "[UpdateFiles]\n"
    "1=http://h/lib/libx.so.1;%VELLUMARK_PATH%lib\\libx.so.1;" + Hash('a') + ";100\n"
    "2=http://h/Vellumark;%VELLUMARK_PATH%Vellumark;" + Hash('b') + ";200\n";

using Link = std::pair<std::string, std::string>;  // FileName, LinkContent

// The defaults keep the table short: an accepted case leaves out the error, and a refused one
// passes {} for the entries. A case with neither, such as the empty section, expects the two files
// and nothing more.
struct LinkCase {
  const char* label;
  // Pasted directly behind the section header, so each entry brings its own line end.
  std::string links;          // the lines after [UpdateLinks]
  std::vector<Link> read = {};  // the link entries, after the two files
  // An empty text also selects the branch of the test that expects success.
  std::string error = "";       // the reason, when refused (signed and unsigned alike)
};

std::ostream& operator<<(std::ostream& os, const LinkCase& c) { return os << c.label; }

class LinkSectionTest : public ::testing::TestWithParam<LinkCase> {};

// Each case is read twice from the same parsed text, as unsigned and as signed information, and
// both readings must give the same result. A refusal is compared by kind, by its full reason and
// by the absence of entries; a success by the exact list of links.
TEST_P(LinkSectionTest, ReadsOrRefusesTheWholeAnswer) {
  const LinkCase& c = GetParam();
  // The file list comes before the links in every case, which is what lets a case name a link that
  // collides with a listed file.
  const IniFile ini = IniFile::Parse("[General]\nCurrentVersion=2.0.0.0\n" + kFiles + "[UpdateLinks]\n" + c.links);
  for (const bool signedInformation : {false, true}) {
    SCOPED_TRACE(signedInformation ? "signed" : "unsigned");
    const FileEntries read = ReadUpdateFileEntries(ini, signedInformation);
    if (!c.error.empty()) {
      EXPECT_FALSE(read);
      EXPECT_EQ(read.kind, FileListProblem::BadLink);
      EXPECT_EQ(read.reason, c.error);
      EXPECT_TRUE(read.files.empty()) << "no part of a refused answer";
      // Goes on to the signed reading; the checks below hold only for an accepted answer.
      continue;
    }
    ASSERT_TRUE(read) << read.reason;
    // Must be an ASSERT: the loops below index the entries, and a shorter list would be read past
    // its end.
    ASSERT_EQ(read.files.size(), 2 + c.read.size());
    // Empty link content is what tells a file entry from a link entry.
    for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(read.files[i].LinkContent.empty());
    std::vector<Link> links;
    for (std::size_t i = 2; i < read.files.size(); ++i) {
      const rUpdateFiles& entry = read.files[i];
      // A link has nothing to download, so it carries no address, hash or size. Size has to be
      // absent, not zero.
      EXPECT_TRUE(entry.URL.empty());
      EXPECT_TRUE(entry.Sha256.empty());
      EXPECT_FALSE(entry.Size.has_value());
      links.emplace_back(entry.FileName, entry.LinkContent);
    }
    // Compares pairs in sequence, so a changed order fails as well as a changed path or content.
    EXPECT_EQ(links, c.read);
  }
}

// Start of the reasons that concern a single link. The path is expected as the section spells it,
// without the %VELLUMARK_PATH% that accepted entries get in front.
std::string Which(const std::string& path) { return "Die Verknüpfung \"" + path + "\" der Update-Informationen "; }

// Contents are resolved from the folder holding the link. For a/b/c that is a/b, so ../../lib
// climbs exactly to the program folder and is accepted; for lib/libx.so the first .. reaches the
// program folder and the second leaves it, so ../../etc/passwd is refused. Accepted contents are
// kept as written, with .. and . not resolved. Comparisons ignore case, as lib/A and lib/a count
// as the same path. The last case has a content of 2047 characters, which is refused because it
// may have been cut.
INSTANTIATE_TEST_SUITE_P(
    Lines, LinkSectionTest,
    ::testing::Values(
        LinkCase{"an empty section", ""},
        LinkCase{"a library's link name", "lib/libx.so=libx.so.1\n", {{"%VELLUMARK_PATH%lib/libx.so", "libx.so.1"}}},
        LinkCase{"several, in the listed order",
                 "lib/libx.so=libx.so.1\nbin/vellumark=../Vellumark\ncurrent=lib\n",
                 {{"%VELLUMARK_PATH%lib/libx.so", "libx.so.1"},
                  {"%VELLUMARK_PATH%bin/vellumark", "../Vellumark"},
                  {"%VELLUMARK_PATH%current", "lib"}}},
        LinkCase{"up and down again, and a '.' name", "a/b/c=../../lib/./libx.so.1\n",
                 {{"%VELLUMARK_PATH%a/b/c", "../../lib/./libx.so.1"}}},
        LinkCase{"a link to a file not in the release", "doc=handbuch/index.html\n",
                 {{"%VELLUMARK_PATH%doc", "handbuch/index.html"}}},
        LinkCase{"padded and quoted as the reading takes values", "  lib/libx.so = \"libx.so.1\" \n",
                 {{"%VELLUMARK_PATH%lib/libx.so", "libx.so.1"}}},
        LinkCase{"Windows-1252 in path and content is read as UTF-8", "\xDC" "bersicht=hilfe/\xDC" "bersicht.chm\n",
                 {{"%VELLUMARK_PATH%\xC3\x9C" "bersicht", "hilfe/\xC3\x9C" "bersicht.chm"}}},

        LinkCase{"an absolute content", "lib/libx.so=/etc/passwd\n", {}, Which("lib/libx.so") + "hat kein gültiges relatives Ziel."},
        LinkCase{"an empty content", "lib/libx.so=\n", {}, Which("lib/libx.so") + "hat kein gültiges relatives Ziel."},
        LinkCase{"a backslash in the content", "lib/libx.so=..\\..\\etc\n", {}, Which("lib/libx.so") + "hat kein gültiges relatives Ziel."},
        LinkCase{"an empty name in the content", "lib/libx.so=a//b\n", {}, Which("lib/libx.so") + "hat kein gültiges relatives Ziel."},
        LinkCase{"out of the program folder", "lib/libx.so=../../etc/passwd\n", {},
                 Which("lib/libx.so") + "zeigt aus dem Programmverzeichnis hinaus."},
        LinkCase{"out and back in still leaves on the way", "x=../prog/Vellumark\n", {},
                 Which("x") + "zeigt aus dem Programmverzeichnis hinaus."},
        LinkCase{"the program folder itself", "lib/up=..\n", {}, Which("lib/up") + "zeigt auf das Programmverzeichnis selbst."},
        LinkCase{"into the update's folder", "lib/j=../.vellumark-update/journal\n", {},
                 Which("lib/j") + "zeigt in den Ordner des Updates."},
        LinkCase{"into the update's folder in another case", "j=.Vellumark-Update\n", {},
                 Which("j") + "zeigt in den Ordner des Updates."},
        LinkCase{"an absolute path", "/etc/cron.d/x=a\n", {}, Which("/etc/cron.d/x") + "hat keinen gültigen Pfad."},
        LinkCase{"a dot-dot name in the path", "lib/../../x=a\n", {}, Which("lib/../../x") + "hat keinen gültigen Pfad."},
        LinkCase{"a single-dot name in the path", "./x=a\n", {}, Which("./x") + "hat keinen gültigen Pfad."},
        LinkCase{"a backslash in the path", "lib\\libx.so=libx.so.1\n", {}, Which("lib\\libx.so") + "hat keinen gültigen Pfad."},
        LinkCase{"a folder path", "lib/=x\n", {}, Which("lib/") + "hat keinen gültigen Pfad."},
        LinkCase{"in the update's folder", ".vellumark-update/journal=../Vellumark\n", {},
                 Which(".vellumark-update/journal") + "liegt im Ordner des Updates."},
        LinkCase{"a path also listed as a file", "lib/libx.so.1=libx.so.2\n", {},
                 Which("lib/libx.so.1") + "ist auch als Datei aufgeführt."},
        LinkCase{"the program file as a link", "Vellumark=lib/libx.so.1\n", {}, Which("Vellumark") + "ist auch als Datei aufgeführt."},
        LinkCase{"a path named twice", "a=b\nc=d\na=b\n", {}, Which("a") + "kommt mehrfach vor."},
        LinkCase{"a path named twice in another case", "lib/A=b\nlib/a=b\n", {}, Which("lib/a") + "kommt mehrfach vor."},
        LinkCase{"a content as long as the reading returns", "a=" + std::string(2047, 'x') + "\n", {},
                 Which("a") + "ist länger, als sie gelesen werden kann."}),
    test::ByLabel());

// What only signed information refuses; unsigned, any reader passes over these.
TEST(LinkSectionSigned, ASecondSectionAndAStrayLineRefuseOnlySignedInformation) {
  // Each pair holds the section text and the full reason expected from the signed reading.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[UpdateLinks]\na=b\n[UpdateLinks]\nc=d\n",
       "Die Update-Informationen enthalten die Liste der Verknüpfungen mehr als einmal."},
      {"[UpdateLinks]\na=b\nkein Eintrag\n",
       "Die Liste der Verknüpfungen der Update-Informationen enthält eine Zeile, die kein Eintrag ist "
       "(\"kein Eintrag\")."},
  };
  for (const auto& [section, reason] : cases) {
    SCOPED_TRACE(section);
    const IniFile ini = IniFile::Parse("[General]\n" + kFiles + section);
    const FileEntries signedRead = ReadUpdateFileEntries(ini, true);
    EXPECT_EQ(signedRead.kind, FileListProblem::BadLink);
    EXPECT_EQ(signedRead.reason, reason);
    // The same parsed text must still be readable when unsigned.
    const FileEntries unsignedRead = ReadUpdateFileEntries(ini, false);
    ASSERT_TRUE(unsignedRead) << unsignedRead.reason;
    // Two files and the link a=b. In the first case this also shows that c=d from the second
    // section is not picked up.
    ASSERT_EQ(unsignedRead.files.size(), 3u);
    EXPECT_EQ(unsignedRead.files[2].LinkContent, "b");
  }

  std::string many = "[UpdateLinks]\n";
  // Counting from 100000 gives every path the same length and a different name, so no entry can be
  // refused as a duplicate before the length matters.
  for (int i = 0; i < 1700; ++i) many += "link-" + std::to_string(100000 + i) + "=b\n";
  const IniFile ini = IniFile::Parse("[General]\n" + kFiles + many);
  // Confirms that 1700 entries really exceed what the key list can return. If that capacity grew,
  // the check below would no longer test a truncated list, and the count here would have to rise.
  ASSERT_TRUE(ini.KeyListTruncated("UpdateLinks"));
  EXPECT_EQ(ReadUpdateFileEntries(ini, true).reason,
            "Die Liste der Verknüpfungen der Update-Informationen ist länger, als sie gelesen werden kann.");
}

// Wizards in the field read the file list alone: a release with links reads to them as
// the same files, and to this reader as those files followed by the links.
TEST(LinkSectionInTheField, OlderWizardsSeeTheFilesAsBefore) {
  const std::string without = "[General]\nCurrentVersion=2.0.0.0\n" + kFiles;
  // Built from the text above, so the added section is the only difference between the two
  // releases.
  const std::string with = without + "[UpdateLinks]\nlib/libx.so=libx.so.1\n";
  EXPECT_EQ(ReadAsWizardsInTheField(with), ReadAsWizardsInTheField(without));
  const FileEntries read = ReadUpdateFileEntries(IniFile::Parse(with), true);
  ASSERT_TRUE(read) << read.reason;
  // Guards the indexing below: files at 0 and 1, the link at 2.
  ASSERT_EQ(read.files.size(), 3u);
  // The folder is passed with its closing slash because nothing separates the placeholder from the
  // rest of the path: %VELLUMARK_PATH%lib/libx.so becomes /opt/vellumark/lib/libx.so.
  EXPECT_EQ(ExpandTargetPath(read.files[2].FileName, "/opt/vellumark/"), "/opt/vellumark/lib/libx.so");
  // The file is listed with a backslash, lib\libx.so.1, and the link with a slash. Both must
  // expand into the same lib folder, or the link's content libx.so.1 would not lead to the file.
  EXPECT_EQ(ExpandTargetPath(read.files[0].FileName, "/opt/vellumark/"), "/opt/vellumark/lib/libx.so.1");
}

}  // namespace
}  // namespace vel
