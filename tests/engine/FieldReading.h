#pragma once
// The reading rules of wizards already in the field, for tests that check an answer still
// reads to them as it did: URL and target are the first two pieces of every value of the
// file list with at least two; everything after them, and every other section, is ignored.

#include <string>
#include <utility>
#include <vector>

#include "engine/IniFile.h"

namespace vel {

inline std::vector<std::pair<std::string, std::string>> ReadAsWizardsInTheField(
    const std::string& answer) {
  std::vector<std::pair<std::string, std::string>> records;
  const IniFile ini = IniFile::Parse(answer);
  for (const std::string& key : ini.ReadSection("UpdateFiles")) {
    const std::string value = ini.ReadString("UpdateFiles", key);
    const std::size_t first = value.find(';');
    if (value.empty() || first == std::string::npos) continue;
    const std::size_t second = value.find(';', first + 1);
    records.emplace_back(value.substr(0, first), value.substr(first + 1, second - first - 1));
  }
  return records;
}

}  // namespace vel
