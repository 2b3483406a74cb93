/*
 * Produces version texts in one canonical form, either from a text or from the version resource of
 * a program file. Both ways end in four decimal numbers joined by dots, and anything else throws.
 */
#include "tools/publish/ReleaseVersion.h"

#include <filesystem>
#include <stdexcept>

#include "platform/Platform.h"

namespace vel::publish {

std::string NormalizeVersion(const std::string& text) {
  const std::runtime_error bad("version '" + text +
                               "' is not four numbers from 0 to 65535 joined by '.'");
  std::string result;
  std::size_t pos = 0;
  for (int piece = 0; piece < 4; ++piece) {
    if (piece > 0) {
      if (pos >= text.size() || text[pos] != '.') throw bad;
      ++pos;
    }
    const std::size_t start = pos;
    unsigned long value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      value = value * 10 + static_cast<unsigned long>(text[pos] - '0');
      // Testing after each digit keeps value at 655359 at most, so a long run of digits cannot
      // overflow.
      if (value > 65535) throw bad;
      ++pos;
    }
    // No digit was read, as in "1..2.3".
    if (pos == start) throw bad;
    if (piece > 0) result += '.';
    result += std::to_string(value);
  }
  // Rejects leftovers such as a fifth number or a trailing space.
  if (pos != text.size()) throw bad;
  return result;
}

std::string VersionOfProgram(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    throw std::runtime_error("program file '" + path + "' does not exist");
  const auto version = platform().ReadVersionResource(path);
  if (!version)
    throw std::runtime_error("program file '" + path + "' carries no version information");
  std::string result;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) result += '.';
    result += std::to_string(version->part[i]);
  }
  return result;
}

}  // namespace vel::publish
