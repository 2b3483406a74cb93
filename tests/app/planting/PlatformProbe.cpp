// The program's own ways of reaching system DLLs outside HTTP, run beside planted ones:
//
//   platform_probe.exe <program with a version resource>
//
// reads the program's version through version.dll, loads the RichEdit's Msftedit.dll,
// and after the program's start-up call loads netapi32.dll by bare name, as libgcrypt's
// entropy gatherer does. Prints what it got; exit code 0 when each worked.
//
// It imports nothing from user32.dll: Wine's user32 itself imports version.dll, which
// would load a planted one whatever the program's code does.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/ProgramStart.h"
#include "platform/win32/WinSystemLibrary.h"
#include "platform/win32/WinVersionInfo.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (GetModuleHandleW(L"user32.dll")) {
    std::puts("probe: user32.dll is loaded, so this run cannot tell");
    return 2;
  }
  int failures = 0;
  auto check = [&](bool ok, const std::string& what) {
    std::printf("probe: %s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) ++failures;
  };

  try {
    const std::optional<vel::FileVersion> v = vel::ReadWin32FileVersion(argv[1]);
    std::string text = "none";
    if (v)
      text = std::to_string(v->part[0]) + "." + std::to_string(v->part[1]) + "." + std::to_string(v->part[2]) + "." +
             std::to_string(v->part[3]);
    check(v.has_value(), "version resource: " + text);
  } catch (const std::exception& e) {
    check(false, std::string("version resource: ") + e.what());
  }

  check(vel::LoadSystemLibrary(L"Msftedit.dll") != nullptr, "Msftedit.dll");

  vel::LoadLibrariesFromSystemFolderOnly();
  check(LoadLibraryW(L"netapi32.dll") != nullptr, "netapi32.dll by bare name after the start-up call");
  return failures == 0 ? 0 : 1;
}
