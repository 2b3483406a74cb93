#include "engine/Version.h"

#include "platform/Platform.h"

namespace vel {

namespace {

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool IsBlank(const std::string& s) {
  for (char c : s)
    if (!IsBlankOrControl(c)) return false;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string ReadFileVersion(const std::string& fileName) {
  // Blanks only choose the own file; any other name is read exactly as given.
  const std::string name = IsBlank(fileName) ? platform().OwnProgramFile() : fileName;
  std::optional<FileVersion> v = platform().ReadVersionResource(name);
  if (!v) return "0.0.0.0";
  return std::to_string(v->part[0]) + "." + std::to_string(v->part[1]) + "." +
         std::to_string(v->part[2]) + "." + std::to_string(v->part[3]);
}

std::vector<std::string> SplitVersionPieces(std::string_view text) {
  // A "." is a line break here, and so is a line break already in the text: the
  // pieces are the lines, so a final separator ends the last piece instead of
  // starting an empty one.
  std::vector<std::string> pieces;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '.' || c == '\n' || c == '\r') {
      pieces.emplace_back(text.substr(start, i - start));
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) pieces.emplace_back(text.substr(start));
  return pieces;
}

std::optional<std::int32_t> ReadVersionNumber(std::string_view piece) {
  std::size_t i = 0;
  while (i < piece.size() && piece[i] == ' ') ++i;
  bool negative = false;
  if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) {
    negative = piece[i] == '-';
    ++i;
  }
  std::string_view rest = piece.substr(i);

  std::size_t prefix = 0;
  if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X'))
    prefix = 1;
  else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))
    prefix = 2;

  if (prefix > 0) {
    std::string_view digits = rest.substr(prefix);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(d);
      if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    // The hex digits are a 32-bit pattern; a sign in front negates that signed value
    // within 32 bits, so "-$FFFFFFFF" is 1 and "-$80000000" stays -2147483648.
    std::uint32_t bits = static_cast<std::uint32_t>(value);
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
  }

  if (rest.empty()) return std::nullopt;
  std::int64_t value = 0;
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

bool IsVersionLower(const std::string& a, const std::string& b) {
  std::vector<std::string> pa = SplitVersionPieces(a);
  std::vector<std::string> pb = SplitVersionPieces(b);
  if (pa.size() != pb.size()) return false;
  for (std::size_t i = 0; i < pa.size(); ++i) {
    std::optional<std::int32_t> na = ReadVersionNumber(pa[i]);
    std::optional<std::int32_t> nb = ReadVersionNumber(pb[i]);
    if (!na || !nb) return false;
    if (*na < *nb) return true;
    if (*nb < *na) return false;
  }
  return false;
}

}  // namespace vel
