/*
 * Cuts an input into pieces for the targets and ends the process when one of their checks fails.
 */
#include "fuzz/FuzzTarget.h"

#include <cstdio>
#include <cstdlib>

namespace vel::fuzz {

std::vector<std::string> SplitInput(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  for (;;) {
    const std::size_t at = text.find(separator);
    pieces.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    // Steps over the separator: "a,b," cut at ',' gives "a", "b" and "".
    text.remove_prefix(at + 1);
  }
}

void Broken(const char* what) {
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

}  // namespace vel::fuzz
