/*
 * Looks up one string value in the text of a registry export. ReadRegistryFileString loads the
 * file and passes it to FindRegistryString, which decodes it, joins continued lines and reads them
 * in order, as an import would apply them: a later entry replaces an earlier one and removals take
 * effect. The header line decides how hex strings are decoded. A value of another type is
 * remembered as present, so that it can be told apart from a missing one and reported at the end.
 */
#include "platform/formats/RegistryFile.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/formats/Utf16.h"

namespace vel {

namespace {

constexpr char kRoot[] = "HKEY_LOCAL_MACHINE";

struct Value {
  bool isString = false;
  std::string text;
};

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string Trim(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The export's logical lines: comments dropped, "\" at a line's end joins the next one.
std::vector<std::string> LogicalLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string raw, pending;
  while (std::getline(in, raw)) {
    // Trim strips only blanks and tabs, so a carriage return left here would hide a closing
    // backslash or bracket.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string line = Trim(raw);
    // Blank lines and comments are dropped only outside a continuation.
    if (pending.empty() && (line.empty() || line[0] == ';')) continue;
    if (!line.empty() && line.back() == '\\' && line[0] != '[') {
      line.pop_back();
      pending += line;
      continue;
    }
    lines.push_back(pending + line);
    pending.clear();
  }
  // Text that ends in the middle of a continuation still gives its last line.
  if (!pending.empty()) lines.push_back(pending);
  return lines;
}

// A quoted name or string at text[pos] ('"' there); pos moves past the closing quote.
std::optional<std::string> Quoted(const std::string& text, std::size_t& pos) {
  if (pos >= text.size() || text[pos] != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = pos + 1; i < text.size(); ++i) {
    if (text[i] == '"') {
      pos = i + 1;
      return out;
    }
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"'))
      ++i;
    out += text[i];
  }
  return std::nullopt;
}

std::optional<std::vector<unsigned char>> HexBytes(const std::string& text) {
  std::vector<unsigned char> bytes;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    item = Trim(item);
    // Skipping empty items lets a list end in a comma.
    if (item.empty()) continue;
    // With at most two characters, checking the first and the last covers the whole item, so
    // std::stoul cannot throw.
    if (item.size() > 2 || !std::isxdigit(static_cast<unsigned char>(item[0])) ||
        !std::isxdigit(static_cast<unsigned char>(item.back())))
      return std::nullopt;
    bytes.push_back(static_cast<unsigned char>(std::stoul(item, nullptr, 16)));
  }
  return bytes;
}

std::string UpToNul(std::string s) { return s.substr(0, s.find('\0')); }

// The data after '=': nothing when it cannot be read (the value then counts as absent).
std::optional<Value> ParseData(const std::string& data, bool unicode) {
  // Three outcomes: text, a Value with isString false for readable data of another type, and
  // nothing for data that cannot be read.
  if (data.starts_with('"')) {
    std::size_t pos = 0;
    auto text = Quoted(data, pos);
    if (!text || !Trim(data.substr(pos)).empty()) return std::nullopt;
    return Value{true, UpToNul(*text)};
  }
  if (data.starts_with("dword:") || data.starts_with("DWORD:")) return Value{};
  const std::size_t colon = data.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string type = data.substr(0, colon);
  auto bytes = HexBytes(data.substr(colon + 1));
  if (!bytes) return std::nullopt;
  // hex(1) is a string, hex(2) an expandable string; hex: and every other hex(N) are not.
  if (!EqualNoCase(type, "hex(1)") && !EqualNoCase(type, "hex(2)")) return Value{};
  // The bytes 41,00,42,00,00,00 give "AB" as UTF-16, but "A" in a REGEDIT4 file, where the first
  // zero byte already ends the text.
  std::string text = unicode ? Utf16LeToUtf8(*bytes) : std::string(bytes->begin(), bytes->end());
  return Value{true, UpToNul(text)};
}

// The export as UTF-8: files written by regedit in the version-5 format are UTF-16LE.
std::string Decoded(const std::string& raw) {
  // The byte order mark has to go, or the first line would not equal the expected header.
  if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF &&
      static_cast<unsigned char>(raw[1]) == 0xFE)
    return Utf16LeToUtf8(std::vector<unsigned char>(raw.begin() + 2, raw.end()));
  if (raw.starts_with("\xEF\xBB\xBF")) return raw.substr(3);
  return raw;
}

}  // namespace

std::string RegistryFilePath() {
  const char* env = std::getenv("VELLUMARK_REGISTRY");
  return env && *env ? env : "/etc/vellumark/registry.reg";
}

std::optional<std::string> FindRegistryString(const std::string& exportText,
                                              const std::string& key,
                                              const std::string& valueName) {
  const std::vector<std::string> lines = LogicalLines(Decoded(exportText));
  if (lines.empty()) return std::nullopt;
  bool unicode;
  if (lines[0] == "Windows Registry Editor Version 5.00")
    unicode = true;
  else if (lines[0] == "REGEDIT4")
    unicode = false;
  else
    return std::nullopt;

  const std::string wantedKey = key.empty() ? kRoot : std::string(kRoot) + "\\" + key;
  bool inKey = false;
  std::optional<Value> found;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.starts_with('[')) {
      if (line.back() != ']') {
        inKey = false;
        continue;
      }
      const bool removal = line.starts_with("[-");
      // Cuts off the brackets, and the minus sign of a removal: both [K] and [-K] leave K.
      inKey = EqualNoCase(line.substr(removal ? 2 : 1, line.size() - (removal ? 3 : 2)), wantedKey);
      if (inKey && removal) {
        // Removing the key discards what was found so far, and lines after it are ignored until
        // the key is opened again.
        found.reset();
        inKey = false;
      }
      continue;
    }
    if (!inKey) continue;
    std::string name;
    std::size_t pos = 0;
    if (line.starts_with('@')) {
      pos = 1;
    } else if (auto quoted = Quoted(line, pos)) {
      name = *quoted;
      if (name.empty()) continue;  // "" is no name; the default value is written @
    } else {
      continue;
    }
    const std::size_t eq = line.find_first_not_of(" \t", pos);
    if (eq == std::string::npos || line[eq] != '=' || !EqualNoCase(name, valueName)) continue;
    const std::string data = Trim(line.substr(eq + 1));
    if (data == "-") {
      found.reset();
    } else if (auto value = ParseData(data, unicode)) {
      found = *value;
    }
  }
  if (!found) return std::nullopt;
  // Checked only after the last line, so a wrong type that a later line replaces or deletes does
  // not throw.
  if (!found->isString) throw std::runtime_error("Ungültiger Datentyp für '" + valueName + "'");
  return found->text;
}

std::optional<std::string> ReadRegistryFileString(const std::string& path, const std::string& key,
                                                  const std::string& valueName) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return FindRegistryString(text, key, valueName);
}

}  // namespace vel
