/*
 * Copies the text between markers in a single left-to-right pass, so the inserted carriage returns
 * are never searched again.
 */
#include "wizard/LineMarkers.h"

namespace vel {

std::string ExpandLineMarkers(const std::string& info) {
  static const std::string marker = "#NL#";
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = info.find(marker, from)) != std::string::npos; from = at + marker.size())
    out.append(info, from, at - from).append("\r");
  return out.append(info, from);
}

}  // namespace vel
