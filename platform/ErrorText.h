#pragma once
// German texts for the system's error numbers, independent of the installed locales
// (a German desktop often lacks the C library's German messages).

#include <string>

namespace vel {

// "Zugriff verweigert" for EACCES and so on; unknown numbers are named by their number.
std::string GermanErrorText(int error);

}  // namespace vel
