// NativePlatform on Windows: files by path, temporary files, program information,
// launches. The installation's file operations are in WinDurableFiles.cpp and
// WinConfinedFiles.cpp, the lock in WinFileLock.cpp.
#include "platform/NativePlatform.h"

#include "platform/win32/Win32.h"
#include <shellapi.h>

#include <cerrno>
#include <vector>

#include "platform/PathRules.h"
#include "platform/UserInterface.h"
#include "platform/WebAddress.h"
#include "platform/WritableProbe.h"
#include "platform/win32/WinConfinedPath.h"
#include "platform/win32/WinAdminToken.h"
#include "platform/win32/WinElevation.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinRegistry.h"
#include "platform/win32/WinText.h"
#include "platform/win32/WinUi.h"
#include "platform/win32/WinVersionInfo.h"

namespace vel {

namespace {

DWORD Attributes(const std::string& path) { return GetFileAttributesW(WidePath(path).c_str()); }

bool IsDirectoryPath(const std::string& path) {
  const DWORD a = Attributes(path);
  // INVALID_FILE_ATTRIBUTES has every bit set, so the directory bit alone would make a missing
  // path look like a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The parent of a path spelled with '/' or '\', "" at a root.
std::string ParentOf(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  const std::size_t slash = p.find_last_of("/\\");
  if (slash == std::string::npos) return "";
  // A drive root keeps its slash: "C:/a" gives "C:/", because "C:" alone means the drive's current
  // folder. "C:/" itself was cut to "C:" above, has no slash left and gives "".
  if (slash == 2 && p[1] == ':') return p.substr(0, 3);
  return p.substr(0, slash);
}

}  // namespace

bool NativePlatform::FileExists(const std::string& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

FileResult NativePlatform::DeleteFile(const std::string& path) {
  if (::DeleteFileW(WidePath(path).c_str())) return {};
  return LastWin32Failure();
}

FileResult NativePlatform::ForceDirectories(const std::string& path) {
  if (path.empty()) return FileResult::Failed(EINVAL, "Verzeichnis kann nicht erstellt werden");
  // Outermost missing level first.
  std::vector<std::string> missing;
  // Climbs until a folder exists: for "C:/a/b/c" with only "C:/a" present, missing holds
  // "C:/a/b/c" and "C:/a/b", and the loop below walks it backwards so that a parent is there
  // before its child.
  for (std::string level = path; !level.empty() && !IsDirectoryPath(level); level = ParentOf(level)) {
    missing.push_back(level);
    if (ParentOf(level) == level) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (CreateFolder(WidePath(*it))) continue;
    const DWORD error = GetLastError();
    // ERROR_ALREADY_EXISTS is let through because another process may have made the folder
    // meanwhile; it also comes when a file has the last name, which the check after the loop turns
    // into ENOTDIR.
    if (error != ERROR_ALREADY_EXISTS)
      return FileResult::Failed(ErrnoOf(error), "Verzeichnis '" + UserPath(path) +
                                                    "' kann nicht erstellt werden. " +
                                                    GermanWin32Text(error));
  }
  if (!IsDirectoryPath(path))
    return FileResult::Failed(ENOTDIR, "Verzeichnis '" + UserPath(path) + "' kann nicht erstellt werden");
  return {};
}

FileValue<std::uint64_t> NativePlatform::FileSize(const std::string& path) {
  using Size = FileValue<std::uint64_t>;
  // Others may go on reading and writing it meanwhile.
  HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return Size::Failed(ErrnoOf(error),
                        "Datei " + UserPath(path) + " kann nicht geöffnet werden. " + GermanWin32Text(error));
  }
  LARGE_INTEGER size{};
  const BOOL ok = GetFileSizeEx(h, &size);
  // Fetched before CloseHandle, which may overwrite the thread's last error; it counts only when
  // ok is false.
  const DWORD error = GetLastError();
  CloseHandle(h);
  if (!ok)
    return Size::Failed(ErrnoOf(error), "Größe der Datei " + UserPath(path) + " unbekannt. " + GermanWin32Text(error));
  return Size::Of(static_cast<std::uint64_t>(size.QuadPart));
}

// Windows has no permission bits; the read-only attribute stands for a missing write bit.
FileValue<std::uint32_t> NativePlatform::FileMode(const std::string& path) {
  using Mode = FileValue<std::uint32_t>;
  const DWORD a = Attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES) {
    const FileResult why = LastWin32Failure();
    return Mode::Failed(why.kind, why.reason);
  }
  if (a & FILE_ATTRIBUTE_DIRECTORY) return Mode::Of(0755);
  return Mode::Of((a & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644);
}

FileResult NativePlatform::SetFileMode(const std::string& path, std::uint32_t mode) {
  // A file of the installation: reached without passing a link, and only a file.
  const ConfinedPath way(path);
  DWORD error = ERROR_SUCCESS;
  BY_HANDLE_FILE_INFORMATION info{};
  const OwnedHandle h = way.Open(FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 OPEN_EXISTING, 0, error, &info);
  // Open succeeds on folders too and leaves error at ERROR_SUCCESS, so a folder is turned into a
  // failure here and one check covers both cases.
  if (h && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) error = ERROR_DIRECTORY_NOT_SUPPORTED;
  if (error != ERROR_SUCCESS) return Win32Failure(error);
  const DWORD a = info.dwFileAttributes;
  // Only the owner's write bit counts: 0644 & 0200 is nonzero and clears read-only, 0444 & 0200 is
  // 0 and sets it. The other attributes are carried over.
  const DWORD wanted = (mode & 0200) ? (a & ~DWORD{FILE_ATTRIBUTE_READONLY}) : (a | FILE_ATTRIBUTE_READONLY);
  if (wanted == a || SetAttributesOf(h.get(), wanted)) return {};
  return LastWin32Failure();
}

// Fits the modes FileMode reports: 0666 without 022 is 0644, 0777 without 022 is 0755.
std::uint32_t NativePlatform::Umask() { return 022; }

std::string NativePlatform::ResolvePath(const std::string& path) {
  if (path.empty()) return path;
  const std::wstring wide = WidePath(path);
  // Without a buffer the call returns the length with the terminator, the second call the length
  // without it: 5, then 4 for "C:\a". The resize drops the terminator.
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  full.resize(n);
  // The deepest level that exists is asked for its final name (links, junctions and the
  // true case of every name resolved); the rest is appended as given.
  std::wstring head = full;
  std::wstring tail;
  // With only "C:\a" present, "C:\a\b\c" fails to open twice: tail becomes "c", then "b\c", and
  // head shrinks to "C:\a", whose final name gets the tail back. Any failed open climbs, not just
  // a missing name, so a level that denies access is appended unresolved.
  for (;;) {
    HANDLE h = CreateFileW(head.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      std::wstring final(MAX_PATH, L'\0');
      DWORD got = GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      // A buffer too small yields the needed size, a sufficient one the length without the
      // terminator, so only a result below the size is a complete name.
      if (got >= final.size()) {
        final.resize(got + 1);
        got = GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      }
      CloseHandle(h);
      if (got > 0 && got < final.size()) {
        final.resize(got);
        // A link can lead to a drive root, whose final name already ends in a backslash.
        if (!tail.empty() && final.back() != L'\\') final += L'\\';
        return ProgramPath(final + tail);
      }
      break;
    }
    const std::size_t slash = head.find_last_of(L'\\');
    // Stops before the root: in "C:\new" the slash is at 2, so the full path is returned as
    // GetFullPathNameW spelled it.
    if (slash == std::wstring::npos || slash + 1 >= head.size() || slash < 3) break;
    tail = tail.empty() ? head.substr(slash + 1) : head.substr(slash + 1) + L"\\" + tail;
    head.resize(slash);
  }
  return ProgramPath(full);
}

std::string NativePlatform::TempDirectory() {
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  // A result above the buffer's size means the path did not fit. Both returns end in '/', so a
  // file name can be appended directly.
  if (n == 0 || n > MAX_PATH + 1) return "C:/Windows/Temp/";
  std::string dir = ProgramPath(std::wstring(buffer, n));
  if (dir.back() != '/') dir += '/';
  return dir;
}

FileValue<std::string> NativePlatform::CreateTempFile(const std::string& dir,
                                                       const std::string& prefix) {
  using Name = FileValue<std::string>;
  wchar_t name[MAX_PATH + 1] = {};
  // The 0 makes Windows pick an unused name and create an empty file under it, which reserves the
  // name; removing the file is up to the caller. Windows uses no more than three characters of the
  // prefix.
  if (GetTempFileNameW(WidePath(dir).c_str(), Wide(prefix.substr(0, 3)).c_str(), 0, name) == 0) {
    const FileResult why = LastWin32Failure();
    return Name::Failed(why.kind, why.reason);
  }
  return Name::Of(ProgramPath(name));
}

std::string NativePlatform::OwnProgramFile() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return "";
    // A name that does not fit is cut and n equals the buffer size, so only a smaller n proves it
    // whole; otherwise the buffer doubles, from 260 to 520 and so on.
    if (n < buffer.size()) return ProgramPath(buffer.substr(0, n));
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<FileVersion> NativePlatform::ReadVersionResource(const std::string& path) {
  return ReadWin32FileVersion(path);
}

std::optional<std::string> NativePlatform::ReadRegistryString(const std::string& key,
                                                               const std::string& valueName) {
  return ReadMachineRegistryString(key, valueName);
}

bool NativePlatform::IsAdmin() { return TokenListsAdministrators(); }

FileResult NativePlatform::ProbeWritable(const std::string& dir) {
  return ProbeFolderWritable(*this, dir);
}

// The consent prompt is part of every Windows since Vista: the offer always stands.
bool NativePlatform::ElevationAvailable() { return true; }

FileResult NativePlatform::RestartElevated(const std::vector<std::string>& args) {
  return StartElevatedProgram(OwnProgramFile(), args);
}

bool NativePlatform::ShellOpen(const std::string& fileOrUrl) {
  // A web address goes to the shell as it is; a file by its Windows spelling.
  const std::wstring target = fileOrUrl.find("://") != std::string::npos ? Wide(fileOrUrl)
                                                                         : WidePath(fileOrUrl);
  const HINSTANCE r = ShellExecuteW(nullptr, nullptr, target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // The HINSTANCE is no real handle: values up to 32 are error codes, larger ones mean success.
  return reinterpret_cast<INT_PTR>(r) > 32;
}

bool NativePlatform::OpenUrl(const std::string& url) {
  // The shell would start a program or open a document just as readily, so whatever is not a web
  // address has to stop here.
  if (!IsWebAddress(url)) return false;
  const HINSTANCE r = ShellExecuteW(nullptr, L"open", Wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(r) > 32;
}

void NativePlatform::Sleep(unsigned milliseconds) { ::Sleep(milliseconds); }

Platform& DefaultPlatform() {
  // Built on the first call, even when threads race for it, and kept until the program exits.
  static NativePlatform platform;
  return platform;
}

UserInterface& DefaultUserInterface() { return WindowsUi(); }

}  // namespace vel
