#pragma once
// What the program's entry needs of the system before its own logic runs.

#include <optional>
#include <string>

namespace vel {

// Called first thing in the program's entry, before any library is loaded by name:
// from then on such loads (the program's own and those of the libraries in it) search
// the system folder only, never the program's folder or the current folder, where
// someone else may have put a DLL of the same name (Windows; elsewhere nothing to do).
// Imports are resolved before this runs: the program imports only KnownDLLs and
// comctl32, which its manifest takes from the side-by-side store (WinSystemLibrary.h).
void LoadLibrariesFromSystemFolderOnly();

// The command line as the system passed it, as one text, where the system keeps one
// (Windows); nothing where the arguments arrive already split (Linux: argv holds them).
std::optional<std::string> NativeCommandLine();

// Makes standard output and standard error reach the console of the program that
// started this one, when they lead nowhere yet (a Windows program without a console of
// its own); elsewhere nothing to do. The console's output code page it sets for UTF-8
// text is set back to the starter's when the program ends (returns from main or exits).
void AttachParentConsole();

}  // namespace vel
