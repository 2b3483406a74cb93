#pragma once
// What the program's entry needs of the system before its own logic runs.

#include <optional>
#include <string>

namespace vel {

// The command line as the system passed it, as one text, where the system keeps one
// (Windows); nothing where the arguments arrive already split (Linux: argv holds them).
std::optional<std::string> NativeCommandLine();

// Makes standard output and standard error reach the console of the program that
// started this one, when they lead nowhere yet (a Windows program without a console of
// its own); elsewhere nothing to do.
void AttachParentConsole();

}  // namespace vel
