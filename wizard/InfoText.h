#pragma once
// The update's information text as the offer page shows it: "#NL#" in the server's
// one-line value stands for a line break; a text with an RTF header is shown formatted,
// any other as plain lines.

#include <string>

class QTextEdit;

namespace vel {

// Every "#NL#" (exactly these capitals) replaced by a single carriage return.
std::string ExpandLineMarkers(const std::string& info);

// Loads text into view: as RTF first and, when that fails, as plain text in which each
// carriage return (alone or followed by a line feed) starts a new line.
void LoadInfoText(QTextEdit& view, const std::string& text);

}  // namespace vel
