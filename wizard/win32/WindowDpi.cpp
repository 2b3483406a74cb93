/*
 * Finds a window's dpi by trying the per-window function, then the monitor's, then the screen
 * device context, moving on whenever a source is missing or yields no value.
 */
#include "wizard/win32/WindowDpi.h"

#include "platform/win32/WinSystemLibrary.h"

namespace vel::win32 {

namespace {

constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI: the value the monitor's scaling asks for

unsigned SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<unsigned>(dpi) : 96;
}

template <class Fn>
Fn FunctionOf(HMODULE module, const char* name) {
  // A null module and a missing export both give nullptr, which WindowDpi takes as a source to
  // pass over.
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace

const DpiSources& SystemDpiSources() {
  static const DpiSources sources{
      FunctionOf<GetDpiForWindowFn>(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow"),
      // shcore.dll is no KnownDLL: from the system folder only (WinSystemLibrary.h).
      FunctionOf<GetDpiForMonitorFn>(LoadSystemLibrary(L"shcore.dll"), "GetDpiForMonitor")};
  return sources;
}

unsigned WindowDpi(HWND hwnd, const DpiSources& sources) {
  if (hwnd && sources.forWindow) {
    // GetDpiForWindow returns 0 for an invalid handle, so a zero falls through to the monitor's
    // value.
    if (const UINT dpi = sources.forWindow(hwnd)) return dpi;
  }
  if (hwnd && sources.forMonitor) {
    if (HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST)) {
      UINT x = 0;
      UINT y = 0;
      if (SUCCEEDED(sources.forMonitor(monitor, kEffectiveDpi, &x, &y)) && y > 0) return y;
    }
  }
  return SystemDpi();
}

}  // namespace vel::win32
