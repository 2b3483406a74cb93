/*
 * Finds a version number in an ELF file by walking its note containers. ReadElfFileVersion has
 * ElfFile check the identification bytes, which settles field widths and byte order, and then
 * searches the section table and after it the program header table. SearchNotes goes through one
 * container at a time, and the first matching note ends the search. The byte order is set on the
 * caller's reader and stays set after the return.
 */
#include "platform/formats/ElfVersion.h"

#include <cstring>

namespace vel {

namespace {

constexpr std::uint32_t kSectionNote = 7;  // SHT_NOTE
constexpr std::uint32_t kSegmentNote = 4;  // PT_NOTE
constexpr std::uint32_t kVersionNoteType = 1;
constexpr char kOwner[] = "Vellumark";  // with its NUL, the note's namesz is 10
// However many notes a hostile file lists, the search stays bounded.
constexpr unsigned kMaxNotes = 1 << 16;

struct Region {
  std::uint64_t offset;
  std::uint64_t size;
  std::uint64_t align;
};

class ElfFile {
 public:
  explicit ElfFile(BinaryReader& file) : file_(file) {}

  bool Open() {
    unsigned char ident[16];
    if (!file_.Read(0, ident, sizeof ident) || std::memcmp(ident, "\x7f" "ELF", 4) != 0)
      return false;
    if (ident[4] != 1 && ident[4] != 2) return false;  // ELFCLASS32 / ELFCLASS64
    if (ident[5] != 1 && ident[5] != 2) return false;  // ELFDATA2LSB / ELFDATA2MSB
    wide_ = ident[4] == 2;
    // Table fields and note headers are read through this setting, so Open has to succeed before
    // Search runs.
    file_.SetBigEndian(ident[5] == 2);
    return true;
  }

  std::optional<FileVersion> Search() {
    const std::optional<std::uint64_t> phoff = Word(wide_ ? 0x20 : 0x1C);
    const std::optional<std::uint64_t> shoff = Word(wide_ ? 0x28 : 0x20);
    const auto phentsize = file_.U16(wide_ ? 0x36 : 0x2A);
    const auto phnum = file_.U16(wide_ ? 0x38 : 0x2C);
    const auto shentsize = file_.U16(wide_ ? 0x3A : 0x2E);
    const auto shnum = file_.U16(wide_ ? 0x3C : 0x30);

    // A missing or zero field rules out this table only; the segments below are still tried, so a
    // file without section headers can give its version too.
    if (shoff && *shoff && shentsize && shnum) {
      for (std::uint32_t i = 0; i < *shnum; ++i) {
        const std::uint64_t s = *shoff + std::uint64_t{*shentsize} * i;
        // An unreadable type is an empty optional, which also compares unequal, so that row is
        // passed over.
        if (file_.U32(s + 4) != kSectionNote) continue;
        const auto offset = Word(s + (wide_ ? 0x18 : 0x10));
        const auto size = Word(s + (wide_ ? 0x20 : 0x14));
        const auto align = Word(s + (wide_ ? 0x30 : 0x20));
        if (!offset || !size || !align) continue;
        if (auto v = SearchNotes({*offset, *size, *align})) return v;
      }
    }
    if (phoff && *phoff && phentsize && phnum) {
      for (std::uint32_t i = 0; i < *phnum; ++i) {
        const std::uint64_t p = *phoff + std::uint64_t{*phentsize} * i;
        if (file_.U32(p) != kSegmentNote) continue;
        const auto offset = Word(p + (wide_ ? 0x08 : 0x04));
        const auto size = Word(p + (wide_ ? 0x20 : 0x10));
        const auto align = Word(p + (wide_ ? 0x30 : 0x1C));
        if (!offset || !size || !align) continue;
        if (auto v = SearchNotes({*offset, *size, *align})) return v;
      }
    }
    return std::nullopt;
  }

 private:
  // An address-sized field: 8 bytes in a 64-bit file, 4 in a 32-bit one.
  std::optional<std::uint64_t> Word(std::uint64_t offset) const {
    if (wide_) return file_.U64(offset);
    auto v = file_.U32(offset);
    return v ? std::optional<std::uint64_t>(*v) : std::nullopt;
  }

  // Rounds up to a multiple of align, which must not be zero: 10 with align 4 gives 13 / 4 * 4 =
  // 12.
  static std::uint64_t Padded(std::uint64_t n, std::uint64_t align) {
    return (n + align - 1) / align * align;
  }

  std::optional<FileVersion> SearchNotes(const Region& region) {
    // Notes are padded to 4 bytes, or to 8 where their container says so.
    const std::uint64_t align = region.align == 8 ? 8 : 4;
    if (region.offset > file_.size() || region.size > file_.size() - region.offset)
      return std::nullopt;
    const std::uint64_t end = region.offset + region.size;
    std::uint64_t at = region.offset;
    // The counter belongs to the file, not to the region, so many containers over the same bytes
    // share one budget. A note header takes 12 bytes; at stays within end because next is checked
    // below, so end - at cannot wrap.
    while (notesSeen_++ < kMaxNotes && end - at >= 12) {
      const auto namesz = file_.U32(at);
      const auto descsz = file_.U32(at + 4);
      const auto type = file_.U32(at + 8);
      if (!namesz || !descsz || !type) return std::nullopt;
      const std::uint64_t name = at + 12;
      // For the wanted note at 100, the name starts at 112, its 10 bytes are padded to 12, the
      // description starts at 124 and the next note at 132.
      const std::uint64_t desc = name + Padded(*namesz, 4);
      const std::uint64_t next = desc + Padded(*descsz, align);
      if (next > end) return std::nullopt;
      if (*namesz == sizeof kOwner && *type == kVersionNoteType && *descsz == 8) {
        char owner[sizeof kOwner];
        unsigned char d[8];
        if (file_.Read(name, owner, sizeof owner) && std::memcmp(owner, kOwner, sizeof owner) == 0 &&
            file_.Read(desc, d, sizeof d)) {
          FileVersion v;
          // Assembled from single bytes because the description is little-endian even in a
          // big-endian file: 02 01 gives 0x0102, or 258.
          for (int i = 0; i < 4; ++i)
            v.part[i] = static_cast<std::uint16_t>(d[2 * i] | d[2 * i + 1] << 8);
          return v;
        }
      }
      at = next;
    }
    return std::nullopt;
  }

  BinaryReader& file_;
  bool wide_ = false;
  unsigned notesSeen_ = 0;
};

}  // namespace

std::optional<FileVersion> ReadElfFileVersion(BinaryReader& file) {
  ElfFile elf(file);
  if (!elf.Open()) return std::nullopt;
  return elf.Search();
}

}  // namespace vel
