#include "engine/TextEncoding.h"

#include <cstdint>

namespace vel {

namespace {

// Code points of 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr std::uint16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of the valid UTF-8 sequence at s[i], 0 when invalid. When the sequence is
// valid so far but runs past the end, *truncated is set.
std::size_t SequenceLength(std::string_view s, std::size_t i, bool* truncated) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < n; ++k) {
    if (i + k >= s.size()) {
      *truncated = true;
      return 0;
    }
    unsigned char t = b(i + k);
    if (k == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF)) return 0;
  }
  return n;
}

// Length of the longest valid UTF-8 prefix; *cutAtEnd when the rest is only the
// start of a sequence that the end of the text cut off.
std::size_t ValidPrefix(std::string_view s, bool* cutAtEnd) {
  std::size_t i = 0;
  *cutAtEnd = false;
  while (i < s.size()) {
    bool truncated = false;
    std::size_t n = SequenceLength(s, i, &truncated);
    if (n == 0) {
      *cutAtEnd = truncated;
      return i;
    }
    i += n;
  }
  return i;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  bool cut;
  return ValidPrefix(bytes, &cut) == bytes.size();
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    AppendUtf8(out, (c >= 0x80 && c <= 0x9F) ? kHigh[c - 0x80] : c);
  }
  return out;
}

std::string ServerTextToUtf8(std::string_view bytes, std::size_t cutLength) {
  bool cut;
  std::size_t valid = ValidPrefix(bytes, &cut);
  if (valid == bytes.size()) return std::string(bytes);
  if (cut && bytes.size() == cutLength) return std::string(bytes.substr(0, valid));
  return Windows1252ToUtf8(bytes);
}

}  // namespace vel
