#include "platform/WebAddress.h"

#include <algorithm>
#include <cctype>

namespace vel {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
           return p == std::tolower(static_cast<unsigned char>(t));
         });
}

}  // namespace

bool IsWebAddress(std::string_view address) {
  // A blank or control character could make the opener see two arguments or a
  // different address than the one the window shows.
  const bool clean = std::none_of(address.begin(), address.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
  });
  if (!clean) return false;
  std::string_view rest;
  if (StartsWithNoCase(address, "http://")) rest = address.substr(7);
  else if (StartsWithNoCase(address, "https://")) rest = address.substr(8);
  else return false;
  const std::size_t hostEnd = rest.find_first_of("/?#");
  return hostEnd != 0 && !rest.empty();
}

std::string WithWebScheme(std::string_view address) {
  if (StartsWithNoCase(address, "www.")) return "http://" + std::string(address);
  return std::string(address);
}

}  // namespace vel
