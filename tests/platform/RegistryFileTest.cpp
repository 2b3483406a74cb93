/*
 * Checks how a string value is looked up in the text of an exported Windows registry file, and how
 * the platform finds that file. Most cases are rows of one table: each joins a header, a key line
 * and value lines into a file in memory, and FindRegistryString must return a text, return
 * nothing, or throw for a value of another type. The tests after the table cover a UTF-16 export
 * and the way through NativePlatform, where an environment variable names the file and a fixed
 * system path stands in when it is not set.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "platform/NativePlatform.h"
#include "platform/formats/RegistryFile.h"
#include "tests/platform/TestFiles.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

// The two headers also differ in their line ends, CRLF here and a bare LF in the older form, so
// both kinds are read.
constexpr char kV5[] = "Windows Registry Editor Version 5.00\r\n\r\n";
constexpr char kV4[] = "REGEDIT4\n\n";
constexpr char kKey[] = "[HKEY_LOCAL_MACHINE\\Software\\Vellumark]\r\n";

// The three outcomes a lookup can have. An absent value is an ordinary answer, while a value of
// the wrong type is an error.
enum class Kind { Text, Absent, WrongType };

// One row of the table. The text is compared for Kind::Text only, so the other rows leave it out.
struct RegistryCase {
  const char* label;
  std::string file;
  std::string key;
  std::string value;
  Kind kind;
  std::string text = {};
};

// Lets GoogleTest print a case by its label instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const RegistryCase& c) { return os << c.label; }

class RegistryFileTest : public ::testing::TestWithParam<RegistryCase> {};

TEST_P(RegistryFileTest, ReadsTheValueAsTheRegistryWould) {
  const RegistryCase& c = GetParam();
  switch (c.kind) {
    case Kind::Text:
      EXPECT_EQ(FindRegistryString(c.file, c.key, c.value), c.text);
      break;
    case Kind::Absent:
      EXPECT_EQ(FindRegistryString(c.file, c.key, c.value), std::nullopt);
      break;
    case Kind::WrongType:
      // The call has to throw. If it returns, the line after it records the failure, since the
      // catch block would then never run.
      try {
        FindRegistryString(c.file, c.key, c.value);
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        // The message carries the name as the caller wrote it: when the file holds "n" and the
        // caller asks for "N", it must say 'N'.
        EXPECT_STREQ(e.what(), ("Ungültiger Datentyp für '" + c.value + "'").c_str());
      }
      break;
  }
}

// The key is given without its root. The lookup adds HKEY_LOCAL_MACHINE itself, which is why the
// same key below HKEY_CURRENT_USER counts as absent.
const std::string kVel = "Software\\Vellumark";
// A file that has just opened the key: a case appends its value lines to it, and a row about other
// keys starts from the bare header instead.
const std::string s5 = std::string(kV5) + kKey;
const std::string s4 = std::string(kV4) + kKey;

// After the version 5 header, hex data is UTF-16 with the low byte first: 25,00 is "%" and fc,00
// is "ü". After REGEDIT4 each byte is one character. The text ends at the first zero unit, so
// 61,00,62,00,00,00,63,00 gives "ab". In the surrogate case 3d,d8,00,de reads as D83D DE00, and
// 10000 + (3D << 10) + 200, all in hex, is 1F600. An empty value name asks for the "@=" line,
// whereas the name "@" asks for the quoted one. Lines work in order: a later definition replaces
// an earlier one, and a deletion removes what stood before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryFileTest,
    ::testing::Values(
        RegistryCase{"v5 string", s5 + "\"Branding\"=\"ACME\"\r\n", kVel, "Branding", Kind::Text, "ACME"},
        RegistryCase{"v4 string", s4 + "\"Branding\"=\"ACME\"\n", kVel, "Branding", Kind::Text, "ACME"},
        RegistryCase{"escapes", s5 + R"("Path"="C:\\Programme\\\"V\" 1")", kVel, "Path", Kind::Text,
                     R"(C:\Programme\"V" 1)"},
        RegistryCase{"empty string", s5 + "\"Branding\"=\"\"", kVel, "Branding", Kind::Text, ""},
        RegistryCase{"key names ignore case",
                     std::string(kV5) + "[hkey_local_machine\\SOFTWARE\\vellumark]\n\"B\"=\"x\"\n",
                     kVel, "B", Kind::Text, "x"},
        RegistryCase{"value names ignore case", s5 + "\"BRANDING\"=\"x\"", kVel, "branding",
                     Kind::Text, "x"},
        RegistryCase{"expandable string in UTF-16, unexpanded",
                     s5 + "\"E\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,5c,00,fc,00,00,00\r\n",
                     kVel, "E", Kind::Text, "%PATH%\\\u00fc"},
        RegistryCase{"expandable string in ANSI (REGEDIT4)",
                     s4 + "\"E\"=hex(2):25,50,41,54,48,25,00\n", kVel, "E", Kind::Text, "%PATH%"},
        RegistryCase{"continued hex lines",
                     s5 + "\"E\"=hex(2):41,00,42,00,\\\r\n  43,00,\\\r\n  44,00,00,00\r\n\"F\"=\"f\"",
                     kVel, "E", Kind::Text, "ABCD"},
        RegistryCase{"value after continued lines", s5 + "\"E\"=hex(2):41,00,\\\n  42,00\n\"F\"=\"f\"",
                     kVel, "F", Kind::Text, "f"},
        RegistryCase{"text ends at the first NUL",
                     s5 + "\"E\"=hex(2):61,00,62,00,00,00,63,00,64,00,00,00", kVel, "E", Kind::Text,
                     "ab"},
        RegistryCase{"hex(1) is a string", s5 + "\"S\"=hex(1):68,00,69,00,00,00", kVel, "S",
                     Kind::Text, "hi"},
        RegistryCase{"UTF-16 surrogate pair", s5 + "\"S\"=hex(1):3d,d8,00,de,00,00", kVel, "S",
                     Kind::Text, "\U0001F600"},
        RegistryCase{"default value", s5 + "@=\"standard\"\r\n\"@\"=\"named\"", kVel, "", Kind::Text,
                     "standard"},
        RegistryCase{"value literally named @", s5 + "@=\"standard\"\r\n\"@\"=\"named\"", kVel, "@",
                     Kind::Text, "named"},
        RegistryCase{"later definition wins", s5 + "\"B\"=\"one\"\n" + kKey + "\"B\"=\"two\"\n", kVel,
                     "B", Kind::Text, "two"},
        RegistryCase{"comments are skipped",
                     s5 + "; \"B\"=\"commented\"\n  ;[HKEY_LOCAL_MACHINE\\Other]\n\"B\"=\"kept\"", kVel,
                     "B", Kind::Text, "kept"},
        RegistryCase{"root key itself", std::string(kV5) + "[HKEY_LOCAL_MACHINE]\n\"R\"=\"root\"", "",
                     "R", Kind::Text, "root"},
        RegistryCase{"UTF-8 byte order mark", "\xEF\xBB\xBF" + s5 + "\"B\"=\"x\"", kVel, "B",
                     Kind::Text, "x"},

        RegistryCase{"dword", s5 + "\"Branding\"=dword:0000002a", kVel, "Branding", Kind::WrongType},
        RegistryCase{"binary", s5 + "\"Branding\"=hex:41,42", kVel, "Branding", Kind::WrongType},
        RegistryCase{"multi-string", s5 + "\"M\"=hex(7):41,00,00,00,00,00", kVel, "M", Kind::WrongType},
        RegistryCase{"qword", s5 + "\"Q\"=hex(b):01,00,00,00,00,00,00,00", kVel, "Q", Kind::WrongType},
        RegistryCase{"wrong type under another case", s5 + "\"n\"=dword:00000001", kVel, "N",
                     Kind::WrongType},

        RegistryCase{"missing value", s5 + "\"Other\"=\"x\"", kVel, "Branding", Kind::Absent},
        RegistryCase{"missing key", std::string(kV5) + "[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"B\"=\"x\"",
                     kVel, "B", Kind::Absent},
        RegistryCase{"value of a subkey", std::string(kV5) +
                                              "[HKEY_LOCAL_MACHINE\\Software\\Vellumark\\Sub]\n\"B\"=\"x\"",
                     kVel, "B", Kind::Absent},
        RegistryCase{"value of the parent key",
                     std::string(kV5) + "[HKEY_LOCAL_MACHINE\\Software]\n\"B\"=\"x\"", kVel, "B",
                     Kind::Absent},
        RegistryCase{"another root", std::string(kV5) + "[HKEY_CURRENT_USER\\Software\\Vellumark]\n\"B\"=\"x\"",
                     kVel, "B", Kind::Absent},
        RegistryCase{"deleted value", s5 + "\"B\"=\"x\"\n\"B\"=-\n", kVel, "B", Kind::Absent},
        RegistryCase{"deleted key",
                     s5 + "\"B\"=\"x\"\n[-HKEY_LOCAL_MACHINE\\Software\\Vellumark]\n", kVel, "B",
                     Kind::Absent},
        RegistryCase{"no default value", s5 + "\"B\"=\"x\"", kVel, "", Kind::Absent},
        RegistryCase{"unterminated string", s5 + "\"B\"=\"x", kVel, "B", Kind::Absent},
        RegistryCase{"no header", std::string(kKey) + "\"B\"=\"x\"", kVel, "B", Kind::Absent},
        RegistryCase{"empty file", "", kVel, "B", Kind::Absent}),
    vel::test::ByLabel());

TEST(RegistryFile, ReadsAUtf16ExportWithByteOrderMark) {
  const std::string utf8 = s5 + "\"Branding\"=\"Gr\u00fc\u00df\"\r\n";
  // FF FE is the byte order mark of little-endian UTF-16, so each unit below is written low byte
  // first.
  std::string utf16 = "\xFF\xFE";
  // The text above is ASCII apart from two Latin-1 letters, so UTF-16 is easy to build.
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    unsigned unit = c;
    // A lead byte of two takes the next byte with it, and ++i keeps the loop from reading that one
    // again. For "ü", C3 BC: (C3 & 1F) << 6 is C0, BC & 3F is 3C, together FC. This holds for
    // two-byte sequences only, which is enough for "ü" and "ß".
    if (c >= 0xC0) unit = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
    utf16 += static_cast<char>(unit & 0xFF);
    utf16 += static_cast<char>(unit >> 8);
  }
  // The file is UTF-16, but key and value name are passed in UTF-8 and the text comes back in
  // UTF-8.
  EXPECT_EQ(FindRegistryString(utf16, kVel, "Branding"), "Gr\u00fc\u00df");
}

TEST(RegistryFile, PlatformReadsTheFileNamedByTheEnvironment) {
  test::TempDir dir;
  test::WriteFile(dir.File("hklm.reg"), s5 + "\"Branding\"=\"Acme\"\r\n");
  // The variable has to be set before the lookups, and env must outlive them.
  test::ScopedEnv env("VELLUMARK_REGISTRY", dir.File("hklm.reg").c_str());
  NativePlatform os;
  EXPECT_EQ(RegistryFilePath(), dir.File("hklm.reg"));
  EXPECT_EQ(os.ReadRegistryString(kVel, "Branding"), "Acme");
  // The file and the key are there and only the value is not, so nothing comes back and nothing is
  // thrown.
  EXPECT_EQ(os.ReadRegistryString(kVel, "Missing"), std::nullopt);
}

TEST(RegistryFile, MissingFileGivesNothingAndIsNotCreated) {
  test::TempDir dir;
  test::ScopedEnv env("VELLUMARK_REGISTRY", dir.File("none.reg").c_str());
  // A missing file is answered like a missing value, without an error, so a system that has no
  // such file needs no special handling by the caller.
  EXPECT_EQ(NativePlatform().ReadRegistryString(kVel, "Branding"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir.File("none.reg")));
}

TEST(RegistryFile, DefaultFileIsTheSystemOne) {
  // The null pointer stands for a variable that is not set, so a value from the developer's own
  // environment cannot decide the result.
  test::ScopedEnv env("VELLUMARK_REGISTRY", nullptr);
  EXPECT_EQ(RegistryFilePath(), "/etc/vellumark/registry.reg");
}

}  // namespace
}  // namespace vel
