/*
 * Converts text and paths between the program's UTF-8 with '/' and the UTF-16 with '\' of the
 * Win32 calls, and creates single folders. WidePath and ProgramPath build on Wide and Narrow and
 * swap the separators on the way in and out. Both conversions measure first and then fill a string
 * of exactly that size.
 */
#include "platform/win32/WinText.h"

#include "platform/win32/Win32.h"

#include "platform/win32/WinConfinedPath.h"

namespace vel {

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The length is passed explicitly, so n counts no terminating NUL and the string needs no
  // trimming. Empty input has returned already, because the call treats a length of 0 as an error.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring WidePath(const std::string& path) {
  std::wstring out = Wide(path);
  for (wchar_t& c : out)
    if (c == L'/') c = L'\\';
  return out;
}

std::string ProgramPath(const std::wstring& path) {
  std::wstring p = path;
  // The long-path forms the system may answer with: \\?\C:\... and \\?\UNC\server\...
  if (p.rfind(L"\\\\?\\UNC\\", 0) == 0) p = L"\\\\" + p.substr(8);
  else if (p.rfind(L"\\\\?\\", 0) == 0) p = p.substr(4);
  std::string out = Narrow(p);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

bool CreateFolder(const std::wstring& path) {
  if (!CreateDirectoryW(path.c_str(), nullptr)) return false;
  std::wstring name = path;
  while (!name.empty() && (name.back() == L'\\' || name.back() == L'/')) name.pop_back();
  const std::size_t slash = name.find_last_of(L"\\/");
  if (name.compare(slash == std::wstring::npos ? 0 : slash + 1, 1, L".") != 0) return true;
  // Through a handle on the new folder itself: a link swapped in under its name is
  // neither followed nor marked.
  const OwnedHandle h(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (h && GetFileInformationByHandle(h.get(), &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
      !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    SetAttributesOf(h.get(), info.dwFileAttributes | FILE_ATTRIBUTE_HIDDEN);
  // The folder exists by now, so a failure to hide it is not reported, and no error of those calls
  // is left behind for the caller.
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace vel
