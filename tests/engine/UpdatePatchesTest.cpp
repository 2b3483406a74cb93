// Section UpdatePatches of the update information: which lines become patches of which
// entry, which refuse the answer, that readers of the file list alone see the same
// records with or without it, and that the engine keeps the patches it read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/IniFile.h"
#include "engine/PublicKeys.h"
#include "engine/TUpdate.h"
#include "engine/UpdateInformation.h"
#include "platform/fake/FakePlatform.h"
#include "tests/engine/FieldReading.h"
#include "tests/support/CaseName.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/MinisignTool.h"
#include "tests/support/TempDir.h"

namespace vel {

// Stands in vel and not in the unnamed namespace below, because std::vector's own comparison and
// gtest find it only by argument-dependent lookup, which searches the namespace of rUpdatePatch
// and does not look into an unnamed one. A field added to the struct has to be added here too, or
// the tests stop noticing differences in it.
bool operator==(const rUpdatePatch& a, const rUpdatePatch& b) {
  return a.URL == b.URL && a.Base == b.Base && a.Size == b.Size && a.Sha256 == b.Sha256;
}

// gtest uses this to show both sides of a failed comparison. The semicolons follow the order of
// the answer's own groups, so an empty Base shows up as ";;" after the URL.
std::ostream& operator<<(std::ostream& os, const rUpdatePatch& p) {
  return os << "{" << p.URL << ";" << p.Base << ";" << p.Size << ";" << p.Sha256 << "}";
}

namespace {

// 64 characters is the length of a SHA-256 in hex. A case can therefore break one rule at a time:
// Hash('g') has the right length but is no hex, and Hash('d').substr(1) is hex with only 63
// digits.
std::string Hash(char c) { return std::string(64, c); }

// Entries "1" (hash a), "2" (hash b) and "x" (hash c), complete as update-publish writes them.
const std::string kFiles =
    "[UpdateFiles]\n"
    "1=http://h/a;%VELLUMARK_PATH%a;" + Hash('a') + ";100\n"
    "2=http://h/b;%VELLUMARK_PATH%b;" + Hash('b') + ";200\n"
    "x=http://h/c;%VELLUMARK_PATH%c;" + Hash('c') + ";300\n";

// Joins the four pieces without checking them, so that cases can pass an empty or malformed one.
// Further groups of the same entry are added by the caller with another ";" between them.
std::string Group(const std::string& url, const std::string& base, const std::string& size, const std::string& sha) {
  return url + ";" + base + ";" + size + ";" + sha;
}

// The same patch as text and as the record expected from it, so both have to change together. Its
// base, hash d, differs from the hashes a, b and c of kFiles. That lets the group stand under each
// of those entries, since a base equal to the entry's own hash is refused.
const std::string kGroup = Group("http://h/a.p", Hash('d'), "7", Hash('e'));
const rUpdatePatch kPatch{"http://h/a.p", Hash('d'), 7, Hash('e')};

// Whether a case is read as signed information, as unsigned, or both ways with the same result
// expected. A stray line, for instance, needs one case per reading: unsigned it is passed over,
// signed it refuses the answer.
enum class Reading { Both, SignedOnly, UnsignedOnly };

// One answer and its outcome. A non-empty error makes it a refusal, and patches is then not looked
// at. Otherwise patches holds one inner list per file entry, in the order of the file list: {{},
// {}, {}} means three entries without patches, whereas {} would mean no entries at all.
struct PatchCase {
  const char* label;
  std::string text;  // the whole answer after [General]
  std::vector<std::vector<rUpdatePatch>> patches = {};  // per entry, when read
  std::string error = "";                               // when refused
  Reading reading = Reading::Both;
};

std::ostream& operator<<(std::ostream& os, const PatchCase& c) { return os << c.label; }

class PatchSectionTest : public ::testing::TestWithParam<PatchCase> {};

// Parses the answer once and reads it up to twice, since signed and unsigned information go
// through the same function with a flag. The label of the case and the trace together tell which
// reading failed.
TEST_P(PatchSectionTest, ReadsOrRefusesTheWholeAnswer) {
  const PatchCase& c = GetParam();
  const IniFile ini = IniFile::Parse("[General]\nCurrentVersion=2.0.0.0\n" + c.text);
  for (const bool signedInformation : {false, true}) {
    if (c.reading == Reading::SignedOnly && !signedInformation) continue;
    if (c.reading == Reading::UnsignedOnly && signedInformation) continue;
    SCOPED_TRACE(signedInformation ? "signed" : "unsigned");
    const FileEntries read = ReadUpdateFileEntries(ini, signedInformation);
    if (!c.error.empty()) {
      EXPECT_FALSE(read);
      // The kind is checked beside the plain failure, so that an answer refused because of its
      // file list does not pass for one refused because of a patch.
      EXPECT_EQ(read.kind, FileListProblem::BadPatch);
      EXPECT_EQ(read.reason, c.error);
      EXPECT_TRUE(read.files.empty()) << "no part of a refused answer";
      continue;
    }
    // An assertion that ends the test: after an unexpected refusal there are no entries to
    // compare, and the reason printed here tells more than a mismatch of lists.
    ASSERT_TRUE(read) << read.reason;
    // Collecting one list per entry also checks the number of entries. With key 1 named twice in
    // the file list, two lists are expected and both hold the patch.
    std::vector<std::vector<rUpdatePatch>> got;
    for (const rUpdateFiles& entry : read.files) got.push_back(entry.Patches);
    EXPECT_EQ(got, c.patches);
  }
}

// The start shared by the refusals for key 1. The cases append the ending, so the whole message is
// compared. Refusals that quote another key, such as "9" or "X", are written out in full.
const std::string kWhich1 = "Der Patch-Eintrag \"1\" der Update-Informationen ";
const std::string kGroups =
    "besteht nicht aus Gruppen von je vier Angaben (Adresse;Ausgangsdatei;Größe;Prüfsumme).";

// Some values sit exactly on a limit. 18446744073709551615 is the largest 64-bit size, and one
// more is refused. The over-long value counts 1915 for the URL, 64 for each hash, 1 for the size
// and 3 semicolons, 2047 in all; a value cut there could still look like whole groups. A trailing
// semicolon opens a fifth, empty piece, so the count is no multiple of four. "\xDC" is split from
// "bersicht" because the hex escape would otherwise swallow the "b" and "e".
INSTANTIATE_TEST_SUITE_P(
    Lines, PatchSectionTest,
    ::testing::Values(
        PatchCase{"no section", kFiles, {{}, {}, {}}},
        PatchCase{"an empty section", kFiles + "[UpdatePatches]\n", {{}, {}, {}}},
        PatchCase{"one patch", kFiles + "[UpdatePatches]\n1=" + kGroup + "\n", {{kPatch}, {}, {}}},
        PatchCase{"several, in the listed order, and the compressed file",
                  kFiles + "[UpdatePatches]\nx=" + Group("u1", Hash('1'), "1", Hash('2')) + ";" +
                      Group("u2", "", "18446744073709551615", Hash('3')) + ";" +
                      Group("u3", Hash('4'), "3", Hash('5')) + "\n",
                  {{}, {}, {{"u1", Hash('1'), 1, Hash('2')}, {"u2", "", 18446744073709551615u, Hash('3')},
                            {"u3", Hash('4'), 3, Hash('5')}}}},
        PatchCase{"the section before the file list, keys in another case, quoted and padded",
                  "[updatepatches]\n  X = \"" + kGroup + "\" \n" + kFiles, {{}, {}, {kPatch}}},
        PatchCase{"upper-case hashes are read in lower case",
                  kFiles + "[UpdatePatches]\n2=" + Group("u", "ABCDEF" + Hash('D').substr(6), "9", Hash('E')) + "\n",
                  {{}, {{"u", "abcdef" + Hash('d').substr(6), 9, Hash('e')}}, {}}},
        PatchCase{"the URL is taken as it stands",
                  kFiles + "[UpdatePatches]\n1=" + Group("http://h/%VELLUMARK_PATH%\\a.p", "", "7", Hash('e')) + "\n",
                  {{{"http://h/%VELLUMARK_PATH%\\a.p", "", 7, Hash('e')}}, {}, {}}},
        PatchCase{"a URL in Windows-1252 is read as UTF-8",
                  kFiles + "[UpdatePatches]\n1=" + Group("http://h/\xDC" "bersicht.p", "", "7", Hash('e')) + "\n",
                  {{{"http://h/\xC3\x9C" "bersicht.p", "", 7, Hash('e')}}, {}, {}}},
        PatchCase{"a key named twice in the file list: both equal entries get the patches",
                  "[UpdateFiles]\n1=http://h/a;a;" + Hash('a') + ";1\n1=http://h/z;z;" + Hash('f') +
                      ";2\n[UpdatePatches]\n1=" + kGroup + "\n",
                  {{kPatch}, {kPatch}}, "", Reading::UnsignedOnly},
        PatchCase{"unsigned: a second section and a stray line are passed over as any reader does",
                  kFiles + "[UpdatePatches]\nkein Eintrag\n1=" + kGroup + "\n[UpdatePatches]\n2=" + kGroup + "\n",
                  {{kPatch}, {}, {}}, "", Reading::UnsignedOnly},

        PatchCase{"a key that names no entry", kFiles + "[UpdatePatches]\n9=" + kGroup + "\n", {},
                  "Der Patch-Eintrag \"9\" der Update-Informationen nennt keinen Eintrag der Dateiliste."},
        PatchCase{"a key of an entry that was skipped",
                  "[UpdateFiles]\n1=http://h/a;a;" + Hash('a') + ";1\n3=nur-url\n[UpdatePatches]\n3=" + kGroup + "\n",
                  {}, "Der Patch-Eintrag \"3\" der Update-Informationen nennt keinen Eintrag der Dateiliste.",
                  Reading::UnsignedOnly},
        PatchCase{"an entry without size",
                  "[UpdateFiles]\n1=http://h/a;a;" + Hash('a') + "\n[UpdatePatches]\n1=" + kGroup + "\n", {},
                  kWhich1 + "gehört zu einem Eintrag, der nicht Größe und Prüfsumme der Datei nennt.",
                  Reading::UnsignedOnly},
        PatchCase{"an entry without hash", "[UpdateFiles]\n1=http://h/a;a;;5\n[UpdatePatches]\n1=" + kGroup + "\n",
                  {}, kWhich1 + "gehört zu einem Eintrag, der nicht Größe und Prüfsumme der Datei nennt.",
                  Reading::UnsignedOnly},
        PatchCase{"a key named twice", kFiles + "[UpdatePatches]\n1=" + kGroup + "\n2=" + kGroup + "\n1=" + kGroup + "\n",
                  {}, kWhich1 + "kommt mehrfach vor."},
        PatchCase{"a key named twice in another case", kFiles + "[UpdatePatches]\nx=" + kGroup + "\nX=" + kGroup + "\n",
                  {}, "Der Patch-Eintrag \"X\" der Update-Informationen kommt mehrfach vor."},
        PatchCase{"an empty value", kFiles + "[UpdatePatches]\n1=\n", {}, kWhich1 + kGroups},
        PatchCase{"three pieces", kFiles + "[UpdatePatches]\n1=u;;7\n", {}, kWhich1 + kGroups},
        PatchCase{"five pieces", kFiles + "[UpdatePatches]\n1=" + kGroup + ";u\n", {}, kWhich1 + kGroups},
        PatchCase{"a trailing semicolon", kFiles + "[UpdatePatches]\n1=" + kGroup + ";\n", {}, kWhich1 + kGroups},
        PatchCase{"seven pieces", kFiles + "[UpdatePatches]\n1=" + kGroup + ";u;;7\n", {}, kWhich1 + kGroups},
        PatchCase{"an empty URL", kFiles + "[UpdatePatches]\n1=" + kGroup + ";" + Group("", "", "7", Hash('e')) + "\n",
                  {}, kWhich1 + "nennt keine Adresse."},
        PatchCase{"a base one digit short", kFiles + "[UpdatePatches]\n1=" + Group("u", Hash('d').substr(1), "7", Hash('e')) + "\n",
                  {}, kWhich1 + "hat keine gültige SHA-256-Prüfsumme der Ausgangsdatei."},
        PatchCase{"a base that is no hex", kFiles + "[UpdatePatches]\n1=" + Group("u", Hash('g'), "7", Hash('e')) + "\n",
                  {}, kWhich1 + "hat keine gültige SHA-256-Prüfsumme der Ausgangsdatei."},
        PatchCase{"the entry's own hash as base, in upper case",
                  kFiles + "[UpdatePatches]\n1=" + Group("u", Hash('A'), "7", Hash('e')) + "\n", {},
                  kWhich1 + "nennt die neue Datei selbst als Ausgangsdatei."},
        PatchCase{"an empty size", kFiles + "[UpdatePatches]\n1=" + Group("u", "", "", Hash('e')) + "\n", {},
                  kWhich1 + "hat keine gültige Größe."},
        PatchCase{"a size of zero", kFiles + "[UpdatePatches]\n1=" + Group("u", "", "0", Hash('e')) + "\n", {},
                  kWhich1 + "hat keine gültige Größe."},
        PatchCase{"a negative size", kFiles + "[UpdatePatches]\n1=" + Group("u", "", "-7", Hash('e')) + "\n", {},
                  kWhich1 + "hat keine gültige Größe."},
        PatchCase{"a size beyond 64 bits", kFiles + "[UpdatePatches]\n1=" + Group("u", "", "18446744073709551616", Hash('e')) + "\n",
                  {}, kWhich1 + "hat keine gültige Größe."},
        PatchCase{"an empty patch hash", kFiles + "[UpdatePatches]\n1=" + Group("u", "", "7", "") + "\n", {},
                  kWhich1 + "hat keine gültige SHA-256-Prüfsumme."},
        PatchCase{"a patch hash too long", kFiles + "[UpdatePatches]\n1=" + Group("u", "", "7", Hash('e') + "0") + "\n",
                  {}, kWhich1 + "hat keine gültige SHA-256-Prüfsumme."},
        PatchCase{"the second group bad", kFiles + "[UpdatePatches]\n1=" + kGroup + ";" + Group("u", "", "7", "x") + "\n",
                  {}, kWhich1 + "hat keine gültige SHA-256-Prüfsumme."},
        PatchCase{"a value as long as the reading returns: perhaps cut after a group",
                  kFiles + "[UpdatePatches]\n1=" + Group("http://h/" + std::string(2047 - 9 - 1 - 64 - 1 - 1 - 1 - 64, 'p'), Hash('d'), "7", Hash('e')) + "\n",
                  {}, kWhich1 + "ist länger, als er gelesen werden kann."},

        PatchCase{"signed: a second section", kFiles + "[UpdatePatches]\n1=" + kGroup + "\n[UpdatePatches]\n2=" + kGroup + "\n",
                  {}, "Die Update-Informationen enthalten die Patch-Liste mehr als einmal.", Reading::SignedOnly},
        PatchCase{"signed: a line that is no entry", kFiles + "[UpdatePatches]\n1=" + kGroup + "\nhttp://h/b.p\n",
                  {}, "Die Patch-Liste der Update-Informationen enthält eine Zeile, die kein Eintrag ist (\"http://h/b.p\").",
                  Reading::SignedOnly}),
    test::ByLabel());

// None of these keys names an entry, so the two readings show which check comes first. Signed, the
// refusal speaks of the length of the list; unsigned, it speaks of the first unknown key.
TEST(PatchSectionLimits, ASignedKeyListLongerThanTheReadingCarriesIsRefused) {
  std::string patches = "[UpdatePatches]\n";
  // Counting from 100000 keeps each number at six digits. A key such as "key-100000" is then 10
  // characters plus its terminator, and the whole list comes to 18700 bytes.
  for (int i = 0; i < 1700; ++i)  // 1700 keys of 11 bytes each, with their terminators
    patches += "key-" + std::to_string(100000 + i) + "=" + kGroup + "\n";
  const IniFile ini = IniFile::Parse("[General]\n" + patches + kFiles);
  // Makes sure that the list really is too long for the reading. Should the limit ever grow, the
  // test stops here and asks for more keys, and does not fail later with a puzzling message.
  ASSERT_TRUE(ini.KeyListTruncated("UpdatePatches"));
  const FileEntries read = ReadUpdateFileEntries(ini, true);
  EXPECT_EQ(read.kind, FileListProblem::BadPatch);
  EXPECT_EQ(read.reason, "Die Patch-Liste der Update-Informationen ist länger, als sie gelesen werden kann.");

  // Unsigned, the keys the list carries are read; here the first names no entry already.
  EXPECT_EQ(ReadUpdateFileEntries(ini, false).reason,
            "Der Patch-Eintrag \"key-100000\" der Update-Informationen nennt keinen Eintrag der Dateiliste.");
}


// An entry without its Patches, the one part that may differ between an answer with the section
// and one without. Size stays optional, so a missing size does not compare equal to a size of 0.
struct Record {
  std::string FileName, URL, Sha256;
  std::optional<std::uint64_t> Size;
  bool operator==(const Record&) const = default;
};

// Uses EXPECT_TRUE because gtest's ASSERT macros work only in functions that return void. After a
// refusal the result is therefore whatever the read left in files, and the caller has to check the
// count.
std::vector<Record> Records(const std::string& answer, bool signedInformation) {
  const FileEntries read = ReadUpdateFileEntries(IniFile::Parse(answer), signedInformation);
  EXPECT_TRUE(read) << read.reason;
  std::vector<Record> records;
  for (const rUpdateFiles& f : read.files) records.push_back({f.FileName, f.URL, f.Sha256, f.Size});
  return records;
}

// Compares three ways of reading, each with the section and without it, so no expected records
// have to be spelled out. The wizards' reader and the raw section see only text, while Records
// goes through the current reader.
TEST(PatchSectionOldReaders, TheFileListReadsToTheSameRecordsWithOrWithoutTheSection) {
  const std::string general = "[General]\r\nCurrentVersion=1.4.0.2\r\nInfo=Neu\r\n";
  // Replaces the first line of kFiles by a header ending in CRLF. The entry lines keep their bare
  // "\n", so the answer mixes both line ends.
  const std::string files = "[UpdateFiles]\r\n" + kFiles.substr(kFiles.find('\n') + 1);
  const std::string patches = "[UpdatePatches]\r\n1=" + kGroup + ";" + Group("http://h/a.zst", "", "90", Hash('9')) +
                              "\r\nx=" + Group("http://h/c.p", Hash('8'), "12", Hash('7')) + "\r\n";
  const std::string without = general + files;
  // The section is tried behind the file list and in front of it, since a reader could stumble
  // over it on the way to [UpdateFiles] as well as after it.
  for (const std::string& with : {general + files + patches, general + patches + files}) {
    SCOPED_TRACE(with);
    EXPECT_EQ(ReadAsWizardsInTheField(with), ReadAsWizardsInTheField(without));
    EXPECT_EQ(IniFile::Parse(with).ReadSection("UpdateFiles"), IniFile::Parse(without).ReadSection("UpdateFiles"));
    for (const bool signedInformation : {false, true}) {
      EXPECT_EQ(Records(with, signedInformation), Records(without, signedInformation));
      // Two empty results would also compare equal. The count of three shows that entries were
      // read at all.
      EXPECT_EQ(Records(with, signedInformation).size(), 3u);
    }
  }
}

// The engine end to end: a signed answer from a server, with the section.
class PatchesThroughTheEngineTest : public ::testing::Test {
 protected:
  // The members are built in the order they are declared, and that order matters: scope needs
  // fake, the key pair needs temp, and keys needs vendor.publicKey. The engine comes last and is
  // therefore destroyed first, while all the others still exist.
  const std::string kProgram = "/opt/vellumark/Vellumark";
  test::TempDir temp, scratch;
  FakePlatform fake;
  ScopedPlatform scope{fake};
  test::LoopbackServer server;
  test::MinisignKeys vendor = test::MinisignKeyPair(temp, "vendor");
  PublicKeysForTesting keys{{vendor.publicKey}};
  TUpdate engine;

  void SetUp() override {
    ResetUpdateState();
    SetUpdateServerHost(server.HostPort());
    fake.versions[kProgram] = FileVersion{{1, 0, 0, 0}};
  }
  void TearDown() override { ResetUpdateState(); }

  // Signs a complete answer with the vendor key, whose public half the fixture registers, and
  // serves it at the path the engine asks for. patchLines must bring its own line ends. A test may
  // call this again to serve a different answer to the next load.
  void Answer(const std::string& patchLines) {
    const std::string content = "[General]\r\nCurrentVersion=1.4.0.2\r\nExpires=2099-12-31\r\n" + kFiles +
                                "[UpdatePatches]\r\n" + patchLines;
    server.Route("/update/update.php", test::Reply::Ok(test::MinisignSignedAnswer(vendor, scratch, content)));
  }
};

// Entry "2" is the second of the list and so has index 1. Its target %VELLUMARK_PATH%b becomes
// /opt/vellumark/b, in the folder of the program, while the same placeholder in the patch URL has
// to stay as it was sent. The hashes are sent in upper case and kept in lower case.
TEST_F(PatchesThroughTheEngineTest, TheEntriesKeepTheirPatchesAndOnlyTargetsAreExpanded) {
  const std::string url = "http://h/%VELLUMARK_PATH%\\b.p";
  Answer("2=" + Group(url, Hash('D'), "12", Hash('E')) + ";" + Group("http://h/b.zst", "", "150", Hash('f')) + "\r\n");
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram)) << engine.GetErrorText();
  const TUpdateFiles& files = engine.GetUpdateFiles();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[1].FileName, "/opt/vellumark/b");
  EXPECT_EQ(files[1].Patches,
            (std::vector<rUpdatePatch>{{url, Hash('d'), 12, Hash('e')}, {"http://h/b.zst", "", 150, Hash('f')}}));
  EXPECT_TRUE(files[0].Patches.empty());
  EXPECT_TRUE(files[2].Patches.empty());
}

TEST_F(PatchesThroughTheEngineTest, ABadPatchLineRefusesTheAnswerAndChangesNothing) {
  Answer("2=" + kGroup + "\r\n");
  ASSERT_TRUE(engine.LoadUpdateInformation(kProgram)) << engine.GetErrorText();
  Answer("2=" + kGroup + "\r\n9=" + kGroup + "\r\n");
  EXPECT_FALSE(engine.LoadUpdateInformation(kProgram));
  EXPECT_EQ(engine.GetErrorText(),
            "Der Patch-Eintrag \"9\" der Update-Informationen nennt keinen Eintrag der Dateiliste.");
  // Ends the test if the count is wrong, because the next line reaches into the list by index.
  ASSERT_EQ(engine.GetUpdateFiles().size(), 3u) << "nothing of the refused answer was added";
  EXPECT_EQ(engine.GetUpdateFiles()[1].Patches, std::vector<rUpdatePatch>{kPatch});
}

}  // namespace
}  // namespace vel
