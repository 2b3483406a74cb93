#pragma once
// A read-only INI file with the reading rules of the Windows profile-string functions:
// section and key names match without regard to ASCII case, values are trimmed of
// blanks and lose one pair of matching quotes, at most kMaxValueChars bytes of a value
// are returned, and a missing section or key reads as "".

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vel {

class IniFile {
 public:
  static constexpr std::size_t kMaxValueChars = 2047;
  // Room for the key names of one section, each counted with a terminator.
  static constexpr std::size_t kMaxKeyListChars = 16384;

  // Lines end in CR LF or LF. Comment lines (";"), lines before the first section,
  // lines without "=" or with an empty key name are ignored. Only the first section of
  // a name counts: a later one of the same name is ignored with its lines. A key that
  // appears twice in a section is listed twice, and reads as its first value.
  static IniFile Parse(std::string_view text);
  // A file that cannot be read gives an empty INI file, as a missing file does.
  static IniFile Load(const std::string& path);

  std::string ReadString(std::string_view section, std::string_view key) const;
  // The key names of a section in file order, as many as fit entirely into
  // kMaxKeyListChars.
  std::vector<std::string> ReadSection(std::string_view section) const;
  // Whether ReadSection leaves out key names of this section for want of room.
  bool KeyListTruncated(std::string_view section) const;
  // Whether a section of that name exists, even an empty one.
  bool HasSection(std::string_view section) const;
  // Whether the name opens more than one section (the later ones are not read).
  bool SectionRepeated(std::string_view section) const;
  // The first line of the section that the reading passes over although it is neither
  // blank nor a comment: no "=", an empty key name, or a "[" without "]". "" when every
  // such line was read. Lines of a later section of the same name are not counted here.
  std::string FirstIgnoredLine(std::string_view section) const;

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::size_t> firstByKey;  // lower-cased key -> entry
    std::size_t fittingKeys = 0;  // how many leading keys fit into the key list
    bool repeated = false;
    std::string firstIgnoredLine;
  };

  const Section* Find(std::string_view section) const;

  std::vector<Section> sections_;
  std::unordered_map<std::string, std::size_t> sectionByName_;  // lower-cased name -> section
};

}  // namespace vel
