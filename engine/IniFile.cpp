#include "engine/IniFile.h"

#include <fstream>
#include <iterator>

namespace vel {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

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
  Section* current = nullptr;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line.front() == ';') continue;

    if (line.front() == '[') {
      std::size_t close = line.rfind(']');
      if (close == std::string_view::npos) continue;
      std::string_view name = Trim(line.substr(1, close - 1));
      current = nullptr;
      for (Section& s : ini.sections_)
        if (!current && SameName(s.name, name)) current = &s;
      if (!current) {
        ini.sections_.push_back(Section{std::string(name), {}});
        current = &ini.sections_.back();
      }
      continue;
    }

    std::size_t eq = line.find('=');
    if (!current || eq == std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, eq));
    if (key.empty()) continue;
    bool known = false;
    for (const Entry& e : current->entries) known = known || SameName(e.key, key);
    if (known) continue;
    std::string_view value = Unquote(Trim(line.substr(eq + 1)));
    current->entries.push_back(Entry{std::string(key), std::string(value.substr(0, kMaxValueChars))});
  }
  return ini;
}

IniFile IniFile::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Parse(text);
}

const IniFile::Section* IniFile::Find(std::string_view section) const {
  for (const Section& s : sections_)
    if (SameName(s.name, section)) return &s;
  return nullptr;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key) const {
  if (const Section* s = Find(section))
    for (const Entry& e : s->entries)
      if (SameName(e.key, key)) return e.value;
  return {};
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> names;
  const Section* s = Find(section);
  if (!s) return names;
  std::size_t used = 0;
  for (const Entry& e : s->entries) {
    // The list is one buffer: once a name does not fit, nothing after it does either.
    used += e.key.size() + 1;
    if (used > kMaxKeyListChars) break;
    names.push_back(e.key);
  }
  return names;
}

bool IniFile::KeyListTruncated(std::string_view section) const {
  const Section* s = Find(section);
  return s && ReadSection(section).size() < s->entries.size();
}

bool IniFile::HasSection(std::string_view section) const { return Find(section) != nullptr; }

}  // namespace vel
