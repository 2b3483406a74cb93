/*
 * Follows a PE file's headers to its resource tree and takes the version from the fixed block
 * found there. ReadPeFileVersion checks the signatures, finds the resource directory entry and
 * loads the section table, which PeFile needs before it can turn an RVA into a file offset.
 * FindVersionData then descends the tree, and FixedFileVersion checks and decodes the bytes it
 * leads to. Reads that fail and broken tree links throw Malformed, which ends as an empty result.
 * The reader must still be in little-endian order, since nothing here sets it.
 */
#include "platform/formats/PeVersion.h"

#include <cstring>
#include <vector>

namespace vel {

namespace {

constexpr std::uint32_t kResourceVersion = 16;  // RT_VERSION
constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BDu;
// VS_VERSIONINFO: three WORDs, the key "VS_VERSION_INFO" in UTF-16 with its NUL, padding
// to 32 bits, then the 52-byte VS_FIXEDFILEINFO.
constexpr std::size_t kKeyOffset = 6;
constexpr std::size_t kFixedInfoOffset = 40;
constexpr std::size_t kFixedInfoSize = 52;
constexpr std::size_t kHeadSize = kFixedInfoOffset + kFixedInfoSize;

// Thrown from any depth of the walk and caught in ReadPeFileVersion, so the steps between need no
// checks of their own for failed reads.
struct Malformed {};

struct Section {
  std::uint32_t virtualAddress;
  std::uint32_t rawSize;
  std::uint32_t rawOffset;
};

class PeFile {
 public:
  explicit PeFile(const BinaryReader& file) : file_(file) {}

  std::uint16_t U16(std::uint64_t offset) const { return Must(file_.U16(offset)); }
  std::uint32_t U32(std::uint64_t offset) const { return Must(file_.U32(offset)); }

  // Must run before Offset, which finds nothing in an empty list. A section header takes 40 bytes.
  void LoadSections(std::uint64_t tableOffset, std::uint16_t count) {
    for (std::uint16_t i = 0; i < count; ++i) {
      const std::uint64_t s = tableOffset + 40ull * i;
      sections_.push_back({U32(s + 12), U32(s + 16), U32(s + 20)});
    }
  }

  // File offset of length bytes at rva, all inside one section's raw data.
  std::uint64_t Offset(std::uint64_t rva, std::uint64_t length) const {
    // With virtualAddress 0x1000, rawSize 0x200 and rawOffset 0x400, rva 0x1010 gives 0x410. The
    // range is measured against the raw size because only those bytes exist in the file; into <
    // rawSize comes first so that the subtraction cannot wrap.
    for (const Section& s : sections_) {
      if (rva < s.virtualAddress) continue;
      const std::uint64_t into = rva - s.virtualAddress;
      if (into < s.rawSize && length <= s.rawSize - into) return s.rawOffset + into;
    }
    throw Malformed{};
  }

  void Read(std::uint64_t offset, void* out, std::size_t n) const {
    if (!file_.Read(offset, out, n)) throw Malformed{};
  }

 private:
  template <typename T>
  static T Must(const std::optional<T>& v) {
    if (!v) throw Malformed{};
    return *v;
  }

  const BinaryReader& file_;
  std::vector<Section> sections_;
};

// The file offset and size of the resource data the walk RT_VERSION -> first name ->
// first language leads to. Offsets inside the tree count from the tree's own start.
std::pair<std::uint64_t, std::uint32_t> FindVersionData(const PeFile& pe, std::uint32_t rootRva) {
  // A directory is a 16-byte header, with the counts of named and of numbered entries at 12 and
  // 14, followed by its 8-byte entries.
  auto directory = [&](std::uint32_t relative) {
    const std::uint64_t at = pe.Offset(std::uint64_t{rootRva} + relative, 16);
    const std::uint32_t entries = std::uint32_t{pe.U16(at + 12)} + pe.U16(at + 14);
    return std::pair{at + 16, entries};
  };
  // The high bit of an entry's second field marks a subdirectory: 0x80000018 leads to a directory
  // at 0x18 of the tree, while 0x18 alone is a data entry. A link of the wrong kind ends the walk.
  auto entryData = [&](std::uint64_t entry, bool wantDirectory) {
    const std::uint32_t data = pe.U32(entry + 4);
    if (((data & kHighBit) != 0) != wantDirectory) throw Malformed{};
    return data & ~kHighBit;
  };

  auto [rootEntries, rootCount] = directory(0);
  std::optional<std::uint32_t> byType;
  for (std::uint32_t i = 0; i < rootCount && !byType; ++i) {
    const std::uint64_t entry = rootEntries + 8ull * i;
    if (pe.U32(entry) == kResourceVersion) byType = entryData(entry, true);
  }
  if (!byType) throw Malformed{};

  auto [nameEntries, nameCount] = directory(*byType);
  if (nameCount == 0) throw Malformed{};
  auto [languageEntries, languageCount] = directory(entryData(nameEntries, true));
  if (languageCount == 0) throw Malformed{};
  const std::uint32_t dataEntry = entryData(languageEntries, false);

  const std::uint64_t at = pe.Offset(std::uint64_t{rootRva} + dataEntry, 16);
  // Unlike the links inside the tree, this address is relative to the image, so it goes to Offset
  // without rootRva added.
  const std::uint32_t dataRva = pe.U32(at);
  const std::uint32_t dataSize = pe.U32(at + 4);
  if (dataSize < kHeadSize) throw Malformed{};
  return {pe.Offset(dataRva, kHeadSize), dataSize};
}

std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Le32(const unsigned char* p) {
  return std::uint32_t{Le16(p)} | std::uint32_t{Le16(p + 2)} << 16;
}

// head must hold kHeadSize bytes. The key takes 16 units from offset 6 and ends at 38, which
// padding brings to the 40 where the fixed block starts.
std::optional<FileVersion> FixedFileVersion(const unsigned char* head, std::uint32_t dataSize) {
  static const char16_t kKey[] = u"VS_VERSION_INFO";
  const std::uint16_t length = Le16(head);
  const std::uint16_t valueLength = Le16(head + 2);
  if (length < kHeadSize || length > dataSize || valueLength < kFixedInfoSize) return std::nullopt;
  for (std::size_t i = 0; i < std::size(kKey); ++i)  // includes the terminating NUL
    if (Le16(head + kKeyOffset + 2 * i) != kKey[i]) return std::nullopt;
  const unsigned char* fixed = head + kFixedInfoOffset;
  if (Le32(fixed) != kFixedInfoSignature) return std::nullopt;
  const std::uint32_t ms = Le32(fixed + 8);
  const std::uint32_t ls = Le32(fixed + 12);
  FileVersion v;
  // The high half of each word comes first: ms 0x00020005 gives parts 2 and 5.
  v.part[0] = static_cast<std::uint16_t>(ms >> 16);
  v.part[1] = static_cast<std::uint16_t>(ms);
  v.part[2] = static_cast<std::uint16_t>(ls >> 16);
  v.part[3] = static_cast<std::uint16_t>(ls);
  return v;
}

}  // namespace

std::optional<FileVersion> ReadPeFileVersion(const BinaryReader& file) {
  try {
    PeFile pe(file);
    if (pe.U16(0) != 0x5A4D) return std::nullopt;  // "MZ"
    const std::uint64_t header = pe.U32(0x3C);
    if (pe.U32(header) != 0x00004550) return std::nullopt;  // "PE\0\0"
    const std::uint64_t coff = header + 4;
    const std::uint16_t sectionCount = pe.U16(coff + 2);
    const std::uint16_t optionalSize = pe.U16(coff + 16);
    const std::uint64_t optional = coff + 20;

    std::uint64_t countAt = 0, directories = 0;
    switch (pe.U16(optional)) {
      case 0x10b: countAt = 92, directories = 96; break;    // PE32
      case 0x20b: countAt = 108, directories = 112; break;  // PE32+
      default: return std::nullopt;
    }
    constexpr unsigned kResourceDirectory = 2;
    const std::uint64_t resourceEntry = directories + 8 * kResourceDirectory;
    // For PE32 the entry lies at 96 + 16 = 112, so the optional header must have at least 120
    // bytes, and the directory count must be above 2 for the entry to exist.
    if (optionalSize < resourceEntry + 8 || pe.U32(optional + countAt) <= kResourceDirectory)
      return std::nullopt;
    const std::uint32_t rootRva = pe.U32(optional + resourceEntry);
    if (rootRva == 0 || pe.U32(optional + resourceEntry + 4) == 0) return std::nullopt;

    // The section table follows the optional header, whose length is taken from the file and not
    // assumed.
    pe.LoadSections(optional + optionalSize, sectionCount);
    const auto [offset, size] = FindVersionData(pe, rootRva);
    unsigned char head[kHeadSize];
    pe.Read(offset, head, sizeof head);
    return FixedFileVersion(head, size);
  } catch (const Malformed&) {
    return std::nullopt;
  }
}

}  // namespace vel
