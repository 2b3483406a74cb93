#pragma once
// The dots per inch a window is drawn at, from the newest source the system offers:
// the window's own value (Windows 10), its monitor's value (Windows 8.1, shcore.dll),
// else the system's value, which is the only one Windows 7 has.
// The newer sources are looked up while the program runs, so it still starts where
// they are missing.

#include "platform/win32/Win32.h"

namespace vel::win32 {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
// shcore's GetDpiForMonitor; the second argument is a MONITOR_DPI_TYPE.
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

struct DpiSources {
  GetDpiForWindowFn forWindow = nullptr;    // nullptr: the system has none
  GetDpiForMonitorFn forMonitor = nullptr;  // nullptr: the system has none
};

// The sources this system offers, looked up once.
const DpiSources& SystemDpiSources();

// The window's dpi from the first source that has a value for it; the system's dpi
// (96 when even that is unknown) for a null window or when no source answers.
unsigned WindowDpi(HWND hwnd, const DpiSources& sources = SystemDpiSources());

}  // namespace vel::win32
