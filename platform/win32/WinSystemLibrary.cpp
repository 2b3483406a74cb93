/*
 * Loads a DLL by its bare name from the Windows system folder and looks up its functions. The
 * constructor goes through LoadSystemLibrary and turns a null module into an exception, so Address
 * can count on a loaded module. Nothing here frees that module, which keeps the handed-out
 * addresses valid after the object is gone.
 */
#include "platform/win32/WinSystemLibrary.h"

#include <stdexcept>

#include "platform/win32/WinText.h"

namespace vel {

HMODULE LoadSystemLibrary(const wchar_t* name) {
  HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module || GetLastError() != ERROR_INVALID_PARAMETER) return module;
  // A Windows 7 without update KB2533623 does not know the flag: the same folder, named.
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  // When the buffer is too small the call returns the length it needs, so a result of MAX_PATH or
  // more means that folder holds no path.
  if (length == 0 || length >= MAX_PATH) return nullptr;
  const std::wstring path = std::wstring(folder, length) + L"\\" + name;
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

SystemLibrary::SystemLibrary(const wchar_t* name) : module_(nullptr), name_(Narrow(name)) {
  module_ = LoadSystemLibrary(name);
  if (!module_) {
    // Read before the message is put together, as the work on the strings could change the last
    // error.
    const DWORD error = GetLastError();
    throw std::runtime_error("Die Systembibliothek " + name_ +
                             " konnte nicht aus dem Systemordner geladen werden (Fehler " + std::to_string(error) + ")");
  }
}

FARPROC SystemLibrary::Address(const char* name) const {
  const FARPROC address = GetProcAddress(module_, name);
  if (!address)
    throw std::runtime_error("Der Systembibliothek " + name_ + " fehlt die Funktion " + std::string(name));
  return address;
}

}  // namespace vel
