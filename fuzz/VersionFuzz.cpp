// The version rules on any two texts (the input cut at its first NUL) and on the whole
// input as one piece.
#include "engine/Version.h"
#include "fuzz/FuzzTarget.h"

using namespace vel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  const std::size_t cut = text.find('\0');
  const std::string a(text.substr(0, cut));
  const std::string b(cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1));

  const bool lower = IsVersionLower(a, b);
  if (lower && IsVersionLower(b, a)) fuzz::Broken("each version is lower than the other");
  if (IsVersionLower(a, a)) fuzz::Broken("a version is lower than itself");
  if (lower && SplitVersionPieces(a).size() != SplitVersionPieces(b).size())
    fuzz::Broken("versions of different length were compared");
  ReadVersionNumber(text);
  for (const std::string& piece : SplitVersionPieces(a)) ReadVersionNumber(piece);
  return 0;
}
