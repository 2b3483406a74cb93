/*
 * Reads the four-part version number from a file's version resource, giving nothing when any step
 * fails.
 */
#include "platform/WinVersionInfo.h"

#include "platform/Win32.h"

#include <vector>

#include "platform/WinText.h"

namespace vel {

std::optional<FileVersion> ReadWin32FileVersion(const std::string& path) {
  const std::wstring name = WidePath(path);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(name.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(name.c_str(), 0, size, block.data())) return std::nullopt;
  // info will point into block, not to a copy, so the parts are taken out before block goes.
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
      length < sizeof(VS_FIXEDFILEINFO))
    return std::nullopt;
  FileVersion v;
  // Each DWORD packs two parts, high word first: 0x00020005 gives 2 and 5.
  v.part[0] = HIWORD(info->dwFileVersionMS);
  v.part[1] = LOWORD(info->dwFileVersionMS);
  v.part[2] = HIWORD(info->dwFileVersionLS);
  v.part[3] = LOWORD(info->dwFileVersionLS);
  return v;
}

}  // namespace vel
