#pragma once
// Starting this program again with administrator rights on Windows: ShellExecuteExW with
// the verb "runas", which shows the system's consent prompt, for the program's own file
// and the arguments it was given, each quoted so that CommandLineToArgvW and the C
// runtime read them back exactly.

#include <string>
#include <vector>

#include "platform/Platform.h"

namespace vel {

// One argument spelled for a command line: unchanged when it has no blank, tab, newline
// or quote and is not empty; otherwise in quotes, a quote as \" and the backslashes
// before a quote (or before the closing quote) doubled.
std::wstring QuotedArgument(const std::wstring& argument);

// The arguments (UTF-8) joined by blanks, each quoted as above.
std::wstring CommandLineOf(const std::vector<std::string>& args);

// Runs program elevated with args and does not wait for it. A refused prompt is
// ECANCELED; other failures are the system's error.
FileResult StartElevatedProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace vel
