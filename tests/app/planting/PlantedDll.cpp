// A DLL put beside a program under the name of a system DLL, as someone who can write to
// the program's folder would: when loaded, it leaves "<name>.loaded" in the folder named
// by VEL_PLANTED_MARKERS. Every function it exports does nothing and returns 0; its
// .def file gives it the names of the DLL it stands in for.
#include <windows.h>

extern "C" int PlantedFunction() { return 0; }

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t marker[1024];
  const DWORD n = GetEnvironmentVariableW(L"VEL_PLANTED_MARKERS", marker, 900);
  if (n == 0 || n >= 900) return TRUE;
  lstrcatW(marker, L"\\" VEL_PLANTED_NAME L".loaded");
  const HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return TRUE;
}
