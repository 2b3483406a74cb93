/*
 * Turns an information text into a value that fits on one line. InfoValueFromFile reads the bytes
 * and InfoValueFromText cleans, checks and converts them; the messages thrown by the latter are
 * bare predicates such as "is empty", which the former completes with the file's name.
 */
#include "tools/publish/InfoText.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vel::publish {

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string InfoValueFromText(std::string text) {
  // rfind with position 0 looks at the start only, so the mark is not searched for through the
  // whole text.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  if (text.find('\0') != std::string::npos)
    throw std::runtime_error("contains a NUL character");
  // Trimmed before the conversion; afterwards the outer line breaks would already be #NL# and
  // stay. "\n a\r\nb \n" becomes "a#NL#b".
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && Blank(text[begin])) ++begin;
  while (end > begin && Blank(text[end - 1])) --end;
  if (begin == end) throw std::runtime_error("is empty");

  std::string value;
  value.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    if (text[i] == '\r') {
      // Skips the second half of "\r\n", so that the pair gives one #NL# and not two.
      if (i + 1 < end && text[i + 1] == '\n') ++i;
      value += "#NL#";
    } else if (text[i] == '\n') {
      value += "#NL#";
    } else {
      value += text[i];
    }
  }
  const char first = value.front();
  // A text of one quote character has no partner to lose, hence the minimum of two.
  if (value.size() >= 2 && (first == '"' || first == '\'') && value.back() == first)
    throw std::runtime_error(
        "begins and ends with the same quote character, which the reader would remove");
  return value;
}

std::string InfoValueFromFile(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec))
    throw std::runtime_error("information file '" + file.string() + "' does not exist");
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  // An empty file sets the failure flag of content, not of in, so it passes here and is then
  // refused as empty.
  if (!in && !in.eof())
    throw std::runtime_error("information file '" + file.string() + "' cannot be read");
  try {
    return InfoValueFromText(content.str());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("information file '" + file.string() + "' " + e.what());
  }
}

}  // namespace vel::publish
