#include "platform/ProgramStart.h"

#include "platform/win32/Win32.h"

#include <cstdio>
#include <cstdlib>

#include "platform/win32/WinText.h"

namespace vel {

namespace {

// A standard handle the starter gave us (a pipe, a file, a console) is kept.
bool Leads(DWORD which) {
  const HANDLE h = GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void LoadLibrariesFromSystemFolderOnly() {
  // Looked up rather than imported: Windows 7 has it only with update KB2533623, and a
  // missing import would keep the program from starting at all.
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  const auto setDefaultDllDirectories = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "SetDefaultDllDirectories")));
  if (setDefaultDllDirectories && setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  // Without it, the current folder at least leaves the search; the DLLs the program
  // loads itself are named with the system folder's path then (LoadSystemLibrary).
  SetDllDirectoryW(L"");
}

std::optional<std::string> NativeCommandLine() { return Narrow(GetCommandLineW()); }

void AttachParentConsole() {
  const bool out = Leads(STD_OUTPUT_HANDLE);
  const bool err = Leads(STD_ERROR_HANDLE);
  if (out && err) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!out) std::freopen("CONOUT$", "w", stdout);
  if (!err) std::freopen("CONOUT$", "w", stderr);
  // UTF-8 text on the console. The console is the starter's and outlives this program:
  // its code page is given back when the program ends, so the starter's own output and
  // the programs it starts next are not read as UTF-8.
  static UINT starterCodePage = 0;
  const UINT current = GetConsoleOutputCP();
  if (current == CP_UTF8 || starterCodePage != 0) return;
  if (!SetConsoleOutputCP(CP_UTF8)) return;
  starterCodePage = current;
  std::atexit([] {
    std::fflush(stdout);
    std::fflush(stderr);
    SetConsoleOutputCP(starterCodePage);
  });
}

}  // namespace vel
