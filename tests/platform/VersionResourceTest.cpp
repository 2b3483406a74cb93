/*
 * Checks that a program file's four-part version is read from a Windows PE resource or an ELF
 * note, and that damaged, cut or foreign files give nothing. Byte strings go through
 * VersionOfBytes, which writes them to a temporary file, reads the version back and turns it into
 * text, "none" for no version. The PE checks start from fixture files and are skipped without
 * them; the hand-made ELF files come from ElfBuilder, which collects notes through AddNote and
 * lays out a small file around them in Build.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/NativePlatform.h"
#include "platform/posix/VersionResource.h"
#include "tests/platform/TestFiles.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFile;

std::string Dotted(const std::optional<FileVersion>& v) {
  if (!v) return "none";
  return std::to_string(v->part[0]) + "." + std::to_string(v->part[1]) + "." +
         std::to_string(v->part[2]) + "." + std::to_string(v->part[3]);
}

std::string VersionOfBytes(const TempDir& dir, const std::string& bytes) {
  WriteFile(dir.File("subject"), bytes);
  return Dotted(ReadFileVersionInfo(dir.File("subject")));
}

bool HavePeFixtures() { return std::string(VEL_PE_WITH_VERSION).size() > 0; }

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, and that
// has to be the test itself.
#define REQUIRE_PE_FIXTURES() \
  if (!HavePeFixtures()) GTEST_SKIP() << "the MinGW binutils were not found at configure time"

TEST(PeVersion, ReadsTheFileVersionOfTheVersionResource) {
  REQUIRE_PE_FIXTURES();
  EXPECT_EQ(Dotted(NativePlatform().ReadVersionResource(VEL_PE_WITH_VERSION)), "1.4.0.2");
}

TEST(PeVersion, NothingWithoutAVersionResource) {
  REQUIRE_PE_FIXTURES();
  EXPECT_EQ(Dotted(ReadFileVersionInfo(VEL_PE_WITHOUT_RESOURCES)), "none");
  EXPECT_EQ(Dotted(ReadFileVersionInfo(VEL_PE_OTHER_RESOURCE)), "none");
}

// Every prefix that ends before the fixed version information is complete gives nothing.
TEST(PeVersion, TruncatedFilesGiveNothing) {
  REQUIRE_PE_FIXTURES();
  const std::string pe = ReadFileBytes(VEL_PE_WITH_VERSION);
  const char16_t key[] = u"VS_VERSION_INFO";
  const std::string keyBytes(reinterpret_cast<const char*>(key), sizeof key);
  const std::size_t at = pe.find(keyBytes);
  ASSERT_NE(at, std::string::npos);
  // The key lies 6 bytes into its block, behind three 16-bit fields. With its 32 bytes (15
  // characters and a NUL, two bytes each) that makes 38, padded to 40, and the fixed information
  // takes 52 more. The check after the loop shows that the bound is exact: one byte more than the
  // longest failing prefix is enough.
  const std::size_t fixedEnd = at - 6 + 40 + 52;

  TempDir dir;
  for (std::size_t length = 0; length < fixedEnd; ++length)
    ASSERT_EQ(VersionOfBytes(dir, pe.substr(0, length)), "none") << "length " << length;
  EXPECT_EQ(VersionOfBytes(dir, pe.substr(0, fixedEnd)), "1.4.0.2");
}

TEST(PeVersion, ABrokenSignatureOrKeyGivesNothing) {
  REQUIRE_PE_FIXTURES();
  const std::string pe = ReadFileBytes(VEL_PE_WITH_VERSION);
  // Eleven bytes are written out; the twelfth is the literal's own closing NUL, the high byte of
  // 'R'. Without the explicit length the string would end at the first NUL.
  const std::size_t key = pe.find(std::string("V\0S\0_\0V\0E\0R", 12));
  const std::size_t signature = pe.find("\xBD\x04\xEF\xFE");
  ASSERT_NE(key, std::string::npos);
  ASSERT_NE(signature, std::string::npos);
  TempDir dir;
  std::string badKey = pe;
  badKey[key] = 'W';
  std::string badSignature = pe;
  badSignature[signature] = 0;
  EXPECT_EQ(VersionOfBytes(dir, badKey), "none");
  EXPECT_EQ(VersionOfBytes(dir, badSignature), "none");
}

// Random damage must never make the reader read out of range, hang or crash.
TEST(PeVersion, SurvivesRandomDamage) {
  REQUIRE_PE_FIXTURES();
  const std::string pe = ReadFileBytes(VEL_PE_WITH_VERSION);
  // The fixed seed repeats the same damage on each run, so a failure can be reproduced. The
  // version read is dropped, because the damage may miss it altogether; what counts is that the
  // reader returns.
  std::mt19937 random(20240611);
  TempDir dir;
  for (int round = 0; round < 1500; ++round) {
    std::string damaged = pe;
    const int flips = 1 + round % 8;
    for (int i = 0; i < flips; ++i)
      damaged[random() % damaged.size()] = static_cast<char>(random());
    VersionOfBytes(dir, damaged);
  }
}

TEST(ElfVersion, TheUpdateProgramCarriesItsVersion) {
  EXPECT_EQ(Dotted(NativePlatform().ReadVersionResource(VEL_UPDATE_PROGRAM)), "0.9.0.0");
}

TEST(ElfVersion, AnElfWithoutTheNoteGivesNothing) {
  // This test program is not given a version note.
  NativePlatform os;
  EXPECT_EQ(Dotted(os.ReadVersionResource(os.OwnProgramFile())), "none");
}

TEST(VersionResource, NonProgramsGiveNothing) {
  TempDir dir;
  EXPECT_EQ(Dotted(ReadFileVersionInfo(dir.File("missing"))), "none");
  EXPECT_EQ(Dotted(ReadFileVersionInfo(dir.path())), "none");
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
  // reader that simply opened it would hang the test.
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0644), 0);
  EXPECT_EQ(Dotted(ReadFileVersionInfo(dir.File("fifo"))), "none");
  EXPECT_EQ(VersionOfBytes(dir, ""), "none");
  EXPECT_EQ(VersionOfBytes(dir, "MZ"), "none");
  // The literal is split because E is a hex digit and would otherwise be taken into the \x7f
  // escape.
  EXPECT_EQ(VersionOfBytes(dir, "\x7f" "ELF"), "none");
  EXPECT_EQ(VersionOfBytes(dir, "plain text that is no program at all\n"), "none");
  EXPECT_EQ(VersionOfBytes(dir, std::string(4096, '\xff')), "none");
}

// --- hand-built ELF files: both classes, both byte orders, sections and segments --------

struct ElfShape {
  bool wide;
  bool bigEndian;
  bool inSection;
  bool inSegment;
};

// Builds a 1024-byte ELF image with fixed places: program header at 0x80, notes from 0x100,
// section table at 0x300. That leaves the notes 512 bytes before they meet the section table.
// Fields that are not set stay zero.
class ElfBuilder {
 public:
  explicit ElfBuilder(ElfShape shape) : s_(shape), bytes_(0x400, '\0') {}

  void Put(std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
      // Big-endian puts the highest byte first: the value 2 in two bytes becomes 00 02, in
      // little-endian 02 00.
      const int shift = 8 * (s_.bigEndian ? width - 1 - i : i);
      bytes_[at + i] = static_cast<char>(value >> shift);
    }
  }
  void Word(std::size_t at, std::uint64_t value) { Put(at, value, s_.wide ? 8 : 4); }

  // A note in the file's byte order; desc is stored as given.
  void AddNote(const std::string& name, std::uint32_t type, const std::string& desc) {
    std::string note(12, '\0');
    auto put32 = [&](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i)
        note[at + i] = static_cast<char>(v >> (8 * (s_.bigEndian ? 3 - i : i)));
    };
    put32(0, static_cast<std::uint32_t>(name.size()));
    put32(4, static_cast<std::uint32_t>(desc.size()));
    put32(8, type);
    // Pads to a multiple of 4 without counting the padding in the sizes stored above: 10 name
    // bytes get 2 NULs. The outer % 4 keeps a length that already fits, such as 8, from getting 4
    // more.
    note += name + std::string((4 - name.size() % 4) % 4, '\0');
    note += desc + std::string((4 - desc.size() % 4) % 4, '\0');
    notes_ += note;
  }

  std::string Build() {
    std::memcpy(bytes_.data(), "\x7f" "ELF", 4);
    bytes_[4] = s_.wide ? 2 : 1;
    bytes_[5] = s_.bigEndian ? 2 : 1;
    bytes_[6] = 1;
    Put(16, 2, 2);  // ET_EXEC
    Put(20, 1, 4);
    bytes_.replace(kNotes, notes_.size(), notes_);
    const std::size_t phoff = 0x80, shoff = 0x300;
    // Offsets differ by class because 64-bit headers hold wider fields; the first value of each
    // pair is the 64-bit one. Segment and section both point to the bytes at kNotes, so with both
    // flags set the same notes can be reached in two ways.
    if (s_.inSegment) {
      Put(s_.wide ? 0x20 : 0x1C, phoff, s_.wide ? 8 : 4);
      Put(s_.wide ? 0x36 : 0x2A, s_.wide ? 56 : 32, 2);
      Put(s_.wide ? 0x38 : 0x2C, 1, 2);
      Put(phoff, 4, 4);  // PT_NOTE
      Word(phoff + (s_.wide ? 8 : 4), kNotes);
      Word(phoff + (s_.wide ? 32 : 16), notes_.size());
      Word(phoff + (s_.wide ? 48 : 28), 4);
    }
    if (s_.inSection) {
      Put(s_.wide ? 0x28 : 0x20, shoff, s_.wide ? 8 : 4);
      const std::size_t entry = s_.wide ? 64 : 40;
      Put(s_.wide ? 0x3A : 0x2E, entry, 2);
      Put(s_.wide ? 0x3C : 0x30, 2, 2);
      const std::size_t note = shoff + entry;  // entry 0 stays the null section
      Put(note + 4, 7, 4);  // SHT_NOTE
      Word(note + (s_.wide ? 24 : 16), kNotes);
      Word(note + (s_.wide ? 32 : 20), notes_.size());
      Word(note + (s_.wide ? 48 : 32), 4);
    }
    return bytes_;
  }

 private:
  static constexpr std::size_t kNotes = 0x100;
  ElfShape s_;
  std::string bytes_;
  std::string notes_;
};

const std::string kName("Vellumark\0", 10);
// The last two bytes are 0x270f, that is 9999. The big-endian shapes use these same bytes and
// expect the same version, so the description is little-endian whatever the file's own order.
const std::string kDesc("\x03\x00\x01\x00\x04\x00\x0f\x27", 8);  // 3.1.4.9999, little-endian

class ElfShapes : public ::testing::TestWithParam<ElfShape> {};

// The first note takes 12 + 4 + 20 = 36 bytes, so the wanted one starts at 0x124 and is found by
// stepping over the first.
TEST_P(ElfShapes, FindsTheNoteAfterOtherNotes) {
  ElfBuilder elf(GetParam());
  elf.AddNote(std::string("GNU\0", 4), 3, std::string(20, '\x5a'));
  elf.AddNote(kName, 1, kDesc);
  TempDir dir;
  EXPECT_EQ(VersionOfBytes(dir, elf.Build()), "3.1.4.9999");
}

INSTANTIATE_TEST_SUITE_P(Shapes, ElfShapes,
                         ::testing::Values(ElfShape{true, false, true, false},
                                           ElfShape{true, false, false, true},
                                           ElfShape{false, false, true, false},
                                           ElfShape{false, true, false, true},
                                           ElfShape{true, true, true, true}),
    [](const auto& info) {
      const ElfShape& s = info.param;
      return std::string(s.wide ? "Elf64" : "Elf32") + (s.bigEndian ? "_big_endian" : "_little_endian") +
             (s.inSection ? "_in_section" : "") + (s.inSegment ? "_in_segment" : "");
    });

struct ElfNoteCase {
  const char* label;
  std::string name;
  std::uint32_t type;
  std::string desc;
};

std::ostream& operator<<(std::ostream& os, const ElfNoteCase& c) { return os << c.label; }

class ElfWrongNotes : public ::testing::TestWithParam<ElfNoteCase> {};

TEST_P(ElfWrongNotes, GiveNothing) {
  ElfBuilder elf({true, false, true, true});
  elf.AddNote(GetParam().name, GetParam().type, GetParam().desc);
  TempDir dir;
  EXPECT_EQ(VersionOfBytes(dir, elf.Build()), "none");
}

// Each case is wrong in one point. The owner without NUL is still followed by zero padding in the
// file, so just the stored length, 9 instead of 10, tells it apart; the short description is
// likewise padded to 8 bytes but declares 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElfWrongNotes,
    ::testing::Values(ElfNoteCase{"other type", kName, 2, kDesc},
                      ElfNoteCase{"other owner", std::string("Vellumarx\0", 10), 1, kDesc},
                      ElfNoteCase{"owner without NUL", "Vellumark", 1, kDesc},
                      ElfNoteCase{"short description", kName, 1, kDesc.substr(0, 6)},
                      ElfNoteCase{"long description", kName, 1, kDesc + kDesc}),
    vel::test::ByLabel());

TEST(ElfVersion, NotesRunningPastTheirRegionOrFileGiveNothing) {
  ElfBuilder elf({true, false, true, false});
  elf.AddNote(kName, 1, kDesc);
  std::string bytes = elf.Build();
  TempDir dir;
  std::string hugeName = bytes;
  // The name length is stored little-endian, so these two bytes turn 10 into 0x7f0000ff, far past
  // the section and the file.
  hugeName[0x100 + 0] = '\xff';
  hugeName[0x100 + 3] = '\x7f';
  EXPECT_EQ(VersionOfBytes(dir, hugeName), "none");
  EXPECT_EQ(VersionOfBytes(dir, bytes.substr(0, 0x100 + 20)), "none");
}

TEST(ElfVersion, SurvivesRandomDamage) {
  ElfBuilder elf({true, false, true, true});
  elf.AddNote(kName, 1, kDesc);
  const std::string bytes = elf.Build();
  std::mt19937 random(7);
  TempDir dir;
  for (int round = 0; round < 1500; ++round) {
    std::string damaged = bytes;
    // Damage stays below 0x180, which covers the ELF header, the program header and the note; the
    // section table at 0x300 is left whole.
    for (int i = 0; i < 1 + round % 6; ++i)
      damaged[random() % 0x180] = static_cast<char>(random());
    VersionOfBytes(dir, damaged);
  }
}

}  // namespace
}  // namespace vel
