#include "platform/win32/WinRegistry.h"

#include "platform/win32/Win32.h"

#include <stdexcept>
#include <vector>

#include "platform/win32/WinText.h"

namespace vel {

namespace {

class OpenKey {
 public:
  explicit OpenKey(HKEY key) : key_(key) {}
  ~OpenKey() { RegCloseKey(key_); }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_;
};

}  // namespace

std::optional<std::string> ReadMachineRegistryString(const std::string& key,
                                                     const std::string& valueName) {
  HKEY opened = nullptr;
  // A key that cannot be opened reads as missing, for whatever reason.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(key).c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &opened) !=
      ERROR_SUCCESS)
    return std::nullopt;
  OpenKey held(opened);
  const std::wstring name = Wide(valueName);
  DWORD type = 0;
  DWORD size = 0;
  LONG r = RegQueryValueExW(held.get(), name.c_str(), nullptr, &type, nullptr, &size);
  if (r != ERROR_SUCCESS) return std::nullopt;
  if (type != REG_SZ && type != REG_EXPAND_SZ)
    throw std::runtime_error("Ungültiger Datentyp für '" + valueName + "'");
  // The value may grow between the two calls.
  std::vector<wchar_t> data;
  do {
    data.assign(size / sizeof(wchar_t) + 2, L'\0');
    size = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
    r = RegQueryValueExW(held.get(), name.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(data.data()), &size);
  } while (r == ERROR_MORE_DATA);
  if (r != ERROR_SUCCESS) return std::nullopt;
  if (type != REG_SZ && type != REG_EXPAND_SZ)
    throw std::runtime_error("Ungültiger Datentyp für '" + valueName + "'");
  // Up to the first NUL; the buffer always holds one after the data.
  return Narrow(std::wstring(data.data()));
}

}  // namespace vel
