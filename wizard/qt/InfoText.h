#pragma once
// The update's information text as the offer page shows it: a text with an RTF header
// is shown formatted, any other as plain lines.

#include <string>

#include "wizard/LineMarkers.h"

class QTextEdit;

namespace vel {

// Loads text into view: as RTF first and, when that fails, as plain text in which each
// carriage return (alone or followed by a line feed) starts a new line.
void LoadInfoText(QTextEdit& view, const std::string& text);

}  // namespace vel
