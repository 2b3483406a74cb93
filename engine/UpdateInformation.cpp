#include "engine/UpdateInformation.h"

#include <string_view>
#include <vector>

namespace vel {

namespace {

constexpr std::string_view kPlaceholder = "%VELLUMARK_PATH%";

std::vector<std::string> SplitAtSemicolons(const std::string& value) {
  std::vector<std::string> pieces;
  if (value.empty()) return pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t semi = value.find(';', start);
    pieces.push_back(value.substr(start, semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return pieces;
}

void SlashesForBackslashes(std::string_view part, std::string& out) {
  for (char c : part) out += (c == '\\') ? '/' : c;
}

}  // namespace

TUpdateFiles ReadUpdateFileEntries(const IniFile& ini) {
  TUpdateFiles files;
  for (const std::string& key : ini.ReadSection("UpdateFiles")) {
    std::vector<std::string> pieces = SplitAtSemicolons(ini.ReadString("UpdateFiles", key));
    if (pieces.size() < 2) continue;
    rUpdateFiles entry;
    entry.URL = pieces[0];
    entry.FileName = pieces[1];
    files.push_back(std::move(entry));
  }
  return files;
}

std::string DirectoryPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExpandTargetPath(const std::string& fileName, const std::string& programDir) {
  // The inserted directory is a Linux path already and may itself hold a "\"; only
  // the server's text around it is converted.
  std::string out;
  std::string_view rest = fileName;
  for (;;) {
    std::size_t at = rest.find(kPlaceholder);
    SlashesForBackslashes(rest.substr(0, at), out);
    if (at == std::string_view::npos) break;
    out += programDir;
    rest.remove_prefix(at + kPlaceholder.size());
  }
  return out;
}

}  // namespace vel
