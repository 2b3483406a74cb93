#include "platform/ProgramStart.h"

#include "platform/Win32.h"

#include <cstdio>

#include "platform/WinText.h"

namespace vel {

namespace {

// A standard handle the starter gave us (a pipe, a file, a console) is kept.
bool Leads(DWORD which) {
  const HANDLE h = GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

}  // namespace

std::optional<std::string> NativeCommandLine() { return Narrow(GetCommandLineW()); }

void AttachParentConsole() {
  const bool out = Leads(STD_OUTPUT_HANDLE);
  const bool err = Leads(STD_ERROR_HANDLE);
  if (out && err) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!out) std::freopen("CONOUT$", "w", stdout);
  if (!err) std::freopen("CONOUT$", "w", stderr);
  // UTF-8 text on the console.
  SetConsoleOutputCP(CP_UTF8);
}

}  // namespace vel
