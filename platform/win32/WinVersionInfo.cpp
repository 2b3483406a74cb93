/*
 * Reads the four-part file version from a program file's version resource. Api loads version.dll
 * on first use and keeps its three functions in a table; ReadWin32FileVersion then asks for the
 * size, reads the block and finds the fixed part in it.
 */
#include "platform/win32/WinVersionInfo.h"

#include "platform/win32/Win32.h"

#include <vector>

#include "platform/win32/WinSystemLibrary.h"
#include "platform/win32/WinText.h"

namespace vel {

namespace {

// version.dll is no KnownDLL: taken from the system folder at the first read, never
// imported (see WinSystemLibrary.h).
struct VersionApi {
  decltype(&GetFileVersionInfoSizeW) infoSize;
  decltype(&GetFileVersionInfoW) info;
  decltype(&VerQueryValueW) queryValue;
};

const VersionApi& Api() {
  // Initialised once, even with several threads. If loading throws, the table stays unset and the
  // next call tries again.
  static const VersionApi api = [] {
    const SystemLibrary dll(L"version.dll");
    return VersionApi{VEL_SYSTEM_FUNCTION(dll, GetFileVersionInfoSizeW), VEL_SYSTEM_FUNCTION(dll, GetFileVersionInfoW),
                      VEL_SYSTEM_FUNCTION(dll, VerQueryValueW)};
  }();
  return api;
}

}  // namespace

std::optional<FileVersion> ReadWin32FileVersion(const std::string& path) {
  const VersionApi& api = Api();
  const std::wstring name = WidePath(path);
  DWORD ignored = 0;
  const DWORD size = api.infoSize(name.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> block(size);
  if (!api.info(name.c_str(), 0, size, block.data())) return std::nullopt;
  // Will point into block rather than to a copy, so the numbers must be taken out before block is
  // destroyed.
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!api.queryValue(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
      length < sizeof(VS_FIXEDFILEINFO))
    return std::nullopt;
  FileVersion v;
  // Each DWORD packs two parts, the higher one first: 0x00010002 and 0x00030004 give 1.2.3.4.
  v.part[0] = HIWORD(info->dwFileVersionMS);
  v.part[1] = LOWORD(info->dwFileVersionMS);
  v.part[2] = HIWORD(info->dwFileVersionLS);
  v.part[3] = LOWORD(info->dwFileVersionLS);
  return v;
}

}  // namespace vel
