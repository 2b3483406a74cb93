// The way update.exe must not load system DLLs, for comparison: version.dll, winhttp.dll
// and comctl32.dll imported (and no manifest to send comctl32 to the side-by-side
// store), Msftedit.dll and netapi32.dll loaded by bare name with the default search.
// Beside DLLs planted under those names, every one of them is theirs.
#include <windows.h>
#include <commctrl.h>
#include <winhttp.h>

#include <cstdio>

int main() {
  DWORD ignored = 0;
  GetFileVersionInfoSizeW(L"C:\\windows\\system32\\kernel32.dll", &ignored);
  WinHttpCheckPlatform();
  INITCOMMONCONTROLSEX classes{sizeof classes, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&classes);
  LoadLibraryW(L"Msftedit.dll");
  LoadLibraryW(L"netapi32.dll");
  std::puts("control: done");
  return 0;
}
