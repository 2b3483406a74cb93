#include "engine/UpdateRequest.h"

#include <cctype>
#include <functional>
#include <map>

#include "engine/TextEncoding.h"

namespace vel {

bool IsUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

namespace {

// "%" and the byte's two hex digits.
void AppendEscaped(std::string& out, char ch) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto c = static_cast<unsigned char>(ch);
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

}  // namespace

std::string PercentEncode(std::string_view bytes, std::string_view keep) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char ch : bytes) {
    if (IsUnreserved(ch) || keep.find(ch) != std::string_view::npos) out += ch;
    else AppendEscaped(out, ch);
  }
  return out;
}

std::string Utf8ToWindows1252(std::string_view text) {
  if (!IsValidUtf8(text)) return std::string(text);
  // Each byte from 0x80 by the UTF-8 of the character it stands for; the table is the
  // one the answer's texts are read with, so both directions agree.
  static const std::map<std::string, char, std::less<>> kByUtf8 = [] {
    std::map<std::string, char, std::less<>> m;
    for (int b = 0x80; b <= 0xFF; ++b) {
      const char byte = static_cast<char>(b);
      m.emplace(Windows1252ToUtf8(std::string_view(&byte, 1)), byte);
    }
    return m;
  }();
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string_view character = text.substr(i, n);
    if (n == 1) {
      out += text[i];
    } else if (auto found = kByUtf8.find(character); found != kByUtf8.end()) {
      out += found->second;
    } else {
      out += '?';
    }
    i += n;
  }
  return out;
}

std::string QueryValueBytes(std::string_view text) {
  // Wizards already in the field sent these values unescaped, as ANSI strings. A server
  // decodes what it receives, so every byte a request line can carry goes as it is and
  // decodes to the value it decoded before; only what would end or break the line (the
  // blank, "#" that starts a fragment, control bytes) and bytes from 0x80 are escaped,
  // and those decode to the very bytes the old wizards meant.
  std::string out;
  for (char ch : Utf8ToWindows1252(text)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c > 0x20 && c < 0x7F && c != '#') out += ch;
    else AppendEscaped(out, ch);
  }
  return out;
}

std::string ServerBaseUrl(const std::string& host) {
  auto named = [&](std::string_view scheme) {
    if (host.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(host[i])) != scheme[i]) return false;
    return true;
  };
  if (!named("http://") && !named("https://")) return "http://" + host;
  std::string base = host;
  if (base.back() == '/') base.pop_back();
  return base;
}

std::string UpdateRequestUrl(const std::string& host, const std::string& localVersion,
                             const std::string& branding) {
  return ServerBaseUrl(host) + "/update/update.php?fnc=getUpdateInformation&localVersion=" +
         QueryValueBytes(localVersion) + "&branding=" + QueryValueBytes(branding);
}

}  // namespace vel
