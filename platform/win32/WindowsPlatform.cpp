/*
 * Carries out the program's platform operations with Win32 calls: files, folders, paths, the
 * registry, the shell and user messages. Paths come in as UTF-8, pass through WidePath for the
 * system and return through ProgramPath with '/'. Failures are reported in different ways: some
 * methods return false or an empty result, ForceDirectories and FileSize throw with a German text,
 * and the file mode methods also set errno. Messages and clipboard text go to the backend given to
 * SetUiBackend, or to WindowsUi while there is none.
 */
#include "platform/win32/WindowsPlatform.h"

#include "platform/win32/Win32.h"
#include <shellapi.h>

#include <stdexcept>
#include <vector>

#include "platform/UiBackend.h"
#include "platform/WebAddress.h"
#include "platform/win32/WinConfinedPath.h"
#include "platform/win32/WinAdminToken.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinRegistry.h"
#include "platform/win32/WinText.h"
#include "platform/win32/WinUi.h"
#include "platform/win32/WinVersionInfo.h"

namespace vel {

namespace {

// Not owned: whoever sets a backend must keep it alive until another one, or nullptr for the
// default, is set.
UiBackend* g_ui = nullptr;

UiBackend& Ui() { return g_ui ? *g_ui : WindowsUi(); }

DWORD Attributes(const std::string& path) { return GetFileAttributesW(WidePath(path).c_str()); }

bool IsDirectoryPath(const std::string& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The parent of a path spelled with '/' or '\', "" at a root.
std::string ParentOf(const std::string& path) {
  // "C:/a/b" gives "C:/a", then "C:/" with its slash kept, since "C:" alone would mean the drive's
  // current folder. "C:/", "/a" and a bare name give "", which ends the climb in ForceDirectories.
  std::string p = path;
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  const std::size_t slash = p.find_last_of("/\\");
  if (slash == std::string::npos) return "";
  if (slash == 2 && p[1] == ':') return p.substr(0, 3);
  return p.substr(0, slash);
}

}  // namespace

void SetUiBackend(UiBackend* backend) { g_ui = backend; }

bool WindowsPlatform::FileExists(const std::string& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool WindowsPlatform::DeleteFile(const std::string& path) {
  return ::DeleteFileW(WidePath(path).c_str()) != 0;
}

bool WindowsPlatform::CopyFile(const std::string& source, const std::string& target,
                               bool failIfExists) {
  return ::CopyFileW(WidePath(source).c_str(), WidePath(target).c_str(), failIfExists ? TRUE : FALSE) != 0;
}

void WindowsPlatform::ForceDirectories(const std::string& path) {
  if (path.empty()) throw std::runtime_error("Verzeichnis kann nicht erstellt werden");
  // Outermost missing level first.
  std::vector<std::string> missing;
  // Climbs until a level exists. With only C:/ present, "C:/a/b" collects "C:/a/b" and "C:/a", and
  // the loop below runs backwards to create "C:/a" first.
  for (std::string level = path; !level.empty() && !IsDirectoryPath(level); level = ParentOf(level)) {
    missing.push_back(level);
    if (ParentOf(level) == level) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // Someone else may have created the level since it was looked up, so "already exists" is no
    // failure here. Should a file have that name, the check after the loop catches it.
    if (!CreateFolder(WidePath(*it)) && GetLastError() != ERROR_ALREADY_EXISTS)
      throw std::runtime_error("Verzeichnis '" + path + "' kann nicht erstellt werden. " +
                               GermanWin32Text(GetLastError()));
  }
  if (!IsDirectoryPath(path))
    throw std::runtime_error("Verzeichnis '" + path + "' kann nicht erstellt werden");
}

std::uint64_t WindowsPlatform::FileSize(const std::string& path) {
  // Others may go on reading and writing it meanwhile.
  HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    throw std::runtime_error("Datei " + path + " kann nicht geöffnet werden. " +
                             GermanWin32Text(GetLastError()));
  LARGE_INTEGER size{};
  const BOOL ok = GetFileSizeEx(h, &size);
  // Saved at once, because CloseHandle may change the last error before the message is built.
  const DWORD error = GetLastError();
  CloseHandle(h);
  if (!ok) throw std::runtime_error("Größe der Datei " + path + " unbekannt. " + GermanWin32Text(error));
  return static_cast<std::uint64_t>(size.QuadPart);
}

// Windows has no permission bits; the read-only attribute stands for a missing write bit.
std::optional<std::uint32_t> WindowsPlatform::FileMode(const std::string& path) {
  const DWORD a = Attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES) {
    // Tells the caller why there is no mode, in the errno terms used on other systems.
    errno = ErrnoOf(GetLastError());
    return std::nullopt;
  }
  if (a & FILE_ATTRIBUTE_DIRECTORY) return 0755;
  return (a & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
}

bool WindowsPlatform::SetFileMode(const std::string& path, std::uint32_t mode) {
  // A file of the installation: reached without passing a link, and only a file.
  const ConfinedPath way(path);
  DWORD error = ERROR_SUCCESS;
  BY_HANDLE_FILE_INFORMATION info{};
  const OwnedHandle h = way.Open(FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 OPEN_EXISTING, 0, error, &info);
  // A folder is refused through the same error path as a failed open, so the attributes below are
  // always those of a file.
  if (h && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) error = ERROR_DIRECTORY_NOT_SUPPORTED;
  if (error != ERROR_SUCCESS) {
    errno = ErrnoOf(error);
    return false;
  }
  const DWORD a = info.dwFileAttributes;
  // Only the owner's write bit counts: 0644 clears the read-only attribute, 0444 sets it, and the
  // other attributes stay as they are.
  const DWORD wanted = (mode & 0200) ? (a & ~DWORD{FILE_ATTRIBUTE_READONLY}) : (a | FILE_ATTRIBUTE_READONLY);
  // Nothing is written when the attribute already fits.
  if (wanted == a || SetAttributesOf(h.get(), wanted)) return true;
  errno = ErrnoOf(GetLastError());
  return false;
}

// A fixed value that agrees with what FileMode reports: 0666 without 022 is 0644, and 0777 without
// it is 0755.
std::uint32_t WindowsPlatform::Umask() { return 022; }

std::string WindowsPlatform::ResolvePath(const std::string& path) {
  if (path.empty()) return path;
  const std::wstring wide = WidePath(path);
  // With no buffer the call returns the size including the NUL; the second call returns the length
  // without it, and the resize drops the spare character.
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  full.resize(n);
  // The deepest level that exists is asked for its final name (links, junctions and the
  // true case of every name resolved); the rest is appended as given.
  std::wstring head = full;
  // Collects the names cut from head. For C:\app\new\x.txt with only C:\app present, head shrinks
  // to C:\app while tail grows to new\x.txt. If C:\app is a junction to D:\data, the result is
  // D:/data/new/x.txt.
  std::wstring tail;
  for (;;) {
    // No access rights are needed to ask for the name, and FILE_FLAG_BACKUP_SEMANTICS is what
    // allows a folder to be opened.
    HANDLE h = CreateFileW(head.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      std::wstring final(MAX_PATH, L'\0');
      DWORD got = GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      // A buffer that is too small makes the call return the size it needs, so the name is asked
      // for again with that much room.
      if (got >= final.size()) {
        final.resize(got + 1);
        got = GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      }
      CloseHandle(h);
      if (got > 0 && got < final.size()) {
        final.resize(got);
        // A drive root already ends in a backslash and must not get a second one.
        if (!tail.empty() && final.back() != L'\\') final += L'\\';
        return ProgramPath(final + tail);
      }
      break;
    }
    const std::size_t slash = head.find_last_of(L'\\');
    // Stops before the drive root is cut: in C:\app the slash is at 2, and removing it would leave
    // "C:", a different place. The full path is then returned with its links unresolved.
    if (slash == std::wstring::npos || slash + 1 >= head.size() || slash < 3) break;
    tail = tail.empty() ? head.substr(slash + 1) : head.substr(slash + 1) + L"\\" + tail;
    head.resize(slash);
  }
  return ProgramPath(full);
}

std::string WindowsPlatform::TempDirectory() {
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  // A result larger than the buffer is a required size and not a length, so the buffer holds no
  // path then.
  if (n == 0 || n > MAX_PATH + 1) return "C:/Windows/Temp/";
  std::string dir = ProgramPath(std::wstring(buffer, n));
  // Callers get a directory that ends in '/', to which a file name can be added directly.
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::string WindowsPlatform::CreateTempFile(const std::string& dir, const std::string& prefix) {
  wchar_t name[MAX_PATH + 1] = {};
  // With 0 as its number the call picks a free name and creates the empty file, so the name is
  // taken on return. It uses at most three characters of the prefix. An empty result means
  // failure.
  if (GetTempFileNameW(WidePath(dir).c_str(), Wide(prefix.substr(0, 3)).c_str(), 0, name) == 0)
    return "";
  return ProgramPath(name);
}

std::string WindowsPlatform::OwnProgramFile() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return "";
    // A result equal to the buffer's size means the path was cut off. The buffer then doubles,
    // from 260 to 520 and so on, until the whole path fits.
    if (n < buffer.size()) return ProgramPath(buffer.substr(0, n));
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<FileVersion> WindowsPlatform::ReadVersionResource(const std::string& path) {
  return ReadWin32FileVersion(path);
}

std::optional<std::string> WindowsPlatform::ReadRegistryString(const std::string& key,
                                                               const std::string& valueName) {
  return ReadMachineRegistryString(key, valueName);
}

bool WindowsPlatform::IsAdmin() { return TokenListsAdministrators(); }

bool WindowsPlatform::ShellOpen(const std::string& fileOrUrl) {
  // A web address goes to the shell as it is; a file by its Windows spelling.
  const std::wstring target = fileOrUrl.find("://") != std::string::npos ? Wide(fileOrUrl)
                                                                         : WidePath(fileOrUrl);
  const HINSTANCE r = ShellExecuteW(nullptr, nullptr, target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // ShellExecuteW returns no real handle: values above 32 mean success, anything else is an error
  // code.
  return reinterpret_cast<INT_PTR>(r) > 32;
}

bool WindowsPlatform::OpenUrl(const std::string& url) {
  // Stricter than ShellOpen: text that is not a web address never reaches the shell, which could
  // otherwise open a file or start a program by that name.
  if (!IsWebAddress(url)) return false;
  const HINSTANCE r = ShellExecuteW(nullptr, L"open", Wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(r) > 32;
}

// The leading :: selects the system's function; without it the method would call itself.
void WindowsPlatform::Sleep(unsigned milliseconds) { ::Sleep(milliseconds); }

MsgResult WindowsPlatform::MessageBox(const std::string& text, const std::string& caption,
                                      MsgIcon icon, MsgButtons buttons) {
  return Ui().MessageBox(text, caption, icon, buttons);
}

void WindowsPlatform::ShowMessage(const std::string& text) {
  Ui().ShowMessage(text, ApplicationTitle(OwnProgramFile()));
}

void WindowsPlatform::SetClipboardText(const std::string& text) { Ui().SetClipboardText(text); }

// Created on the first call and shared by all callers from then on.
Platform& DefaultPlatform() {
  static WindowsPlatform platform;
  return platform;
}

}  // namespace vel
