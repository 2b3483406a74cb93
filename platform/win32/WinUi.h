#pragma once
// The Windows user interface without the wizard's window: MessageBoxW for boxes and
// plain messages, the system clipboard for text. The default of ui() on Windows.

#include <string>

#include "platform/UserInterface.h"

namespace vel {

UserInterface& WindowsUi();

// Every "\r" or "\n" line break as Windows writes one: "\r\n".
std::string WindowsLineBreaks(const std::string& text);

}  // namespace vel
