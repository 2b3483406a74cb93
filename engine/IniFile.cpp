/*
 * Parses INI text in one pass into a list of sections and answers lookups from it. Parse copies
 * what it keeps, so the text may go away afterwards, and it also records what it skipped or what
 * exceeds the key list. Sections and keys are found through maps from lower-cased names to
 * positions; the entries keep the spelling of the file. The readers all go through Find and give
 * an empty or false answer for a missing section.
 */
#include "engine/IniFile.h"

#include <fstream>
#include <iterator>

#include "platform/PathRules.h"

namespace vel {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string LowerName(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Takes off one pair only: ""a"" becomes "a" with its inner quotes. A single quote character
// alone, or two that differ, stay.
std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

IniFile IniFile::Parse(std::string_view text) {
  // Servers that write UTF-8 sometimes lead with a byte-order mark; it must not
  // turn the first section header into a malformed line.
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());

  IniFile ini;
  // Null before the first section and inside a repeated one. It points into sections_, which may
  // move when it grows, but it is set anew at that very step.
  Section* current = nullptr;
  std::size_t used = 0;  // of the current section's key list
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Must come before Trim, which does not count CR as a blank and would leave the blanks in
    // front of it.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line.front() == ';') continue;

    // Noted for readers that must take a section whole (signed information).
    const auto passOver = [&current, line] {
      if (current && current->firstIgnoredLine.empty()) current->firstIgnoredLine = line;
    };
    if (line.front() == '[') {
      // The last bracket closes the name: "[a]b] x" opens "a]b" and the rest is dropped. Without
      // any bracket the current section simply goes on.
      std::size_t close = line.rfind(']');
      if (close == std::string_view::npos) {
        passOver();
        continue;
      }
      // The position stored is the one the new section is about to get, so this must run before
      // emplace_back.
      auto [it, added] = ini.sectionByName_.try_emplace(LowerName(Trim(line.substr(1, close - 1))),
                                                       ini.sections_.size());
      // A section seen before: its later lines are not read.
      current = nullptr;
      if (added) {
        current = &ini.sections_.emplace_back();
        used = 0;
      } else {
        ini.sections_[it->second].repeated = true;
      }
      continue;
    }

    // The first "=" divides the line, so "a=b=c" gives "a" the value "b=c".
    std::size_t eq = line.find('=');
    if (!current) continue;
    if (eq == std::string_view::npos) {
      passOver();
      continue;
    }
    std::string_view key = Trim(line.substr(0, eq));
    if (key.empty()) {
      passOver();
      continue;
    }
    // Trimmed before unquoting, so blanks inside the quotes survive.
    std::string_view value = Unquote(Trim(line.substr(eq + 1)));
    // Does nothing for a name already present, which is why the first value wins. It must precede
    // the push_back, while the size is still the new entry's position.
    current->firstByKey.try_emplace(LowerName(key), current->entries.size());
    current->entries.push_back(Entry{std::string(key), std::string(value.substr(0, kMaxValueChars))});
    // The list is one buffer: once a name does not fit, nothing after it does either.
    used += key.size() + 1;
    // With names of 9 characters, each costs 10 and 1638 fit (16380); the next would make 16390.
    if (used <= kMaxKeyListChars) current->fittingKeys = current->entries.size();
  }
  return ini;
}

IniFile IniFile::Load(const std::string& path) {
  // Binary mode leaves line ends to Parse.
  std::ifstream in(NativePath(path), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Parse(text);
}

const IniFile::Section* IniFile::Find(std::string_view section) const {
  auto it = sectionByName_.find(LowerName(section));
  return it == sectionByName_.end() ? nullptr : &sections_[it->second];
}

// An empty result doesn't tell a missing key from an empty value.
std::string IniFile::ReadString(std::string_view section, std::string_view key) const {
  const Section* s = Find(section);
  if (!s) return {};
  auto it = s->firstByKey.find(LowerName(key));
  return it == s->firstByKey.end() ? std::string() : s->entries[it->second].value;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> names;
  const Section* s = Find(section);
  if (!s) return names;
  names.reserve(s->fittingKeys);
  for (std::size_t i = 0; i < s->fittingKeys; ++i) names.push_back(s->entries[i].key);
  return names;
}

bool IniFile::KeyListTruncated(std::string_view section) const {
  const Section* s = Find(section);
  return s && s->fittingKeys < s->entries.size();
}

bool IniFile::HasSection(std::string_view section) const { return Find(section) != nullptr; }

bool IniFile::SectionRepeated(std::string_view section) const {
  const Section* s = Find(section);
  return s && s->repeated;
}

std::string IniFile::FirstIgnoredLine(std::string_view section) const {
  const Section* s = Find(section);
  return s ? s->firstIgnoredLine : std::string();
}

}  // namespace vel
