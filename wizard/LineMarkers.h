#pragma once
// The update's information text comes as one line from the server: "#NL#" in it stands
// for a line break.

#include <string>

namespace vel {

// Every "#NL#" (exactly these capitals) replaced by a single carriage return.
std::string ExpandLineMarkers(const std::string& info);

}  // namespace vel
