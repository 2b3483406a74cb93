// The installation run's file operations on Windows: downloads written through C runtime
// descriptors over Win32 handles, renames written through to disk, flushes per file (a
// whole volume can only be flushed by an administrator), and files in use moved aside.

#include <fcntl.h>
#include <io.h>
#include "platform/Win32.h"

#include <algorithm>
#include <cerrno>

#include "platform/ErrorText.h"
#include "platform/WinError.h"
#include "platform/WinText.h"
#include "platform/WindowsPlatform.h"

namespace vel {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool IsInUse(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_USER_MAPPED_FILE || error == ERROR_LOCK_VIOLATION;
}

bool IsPlainFile(const std::wstring& name) {
  const DWORD a = GetFileAttributesW(name.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// A file cannot be deleted or replaced while marked read-only.
void ClearReadOnly(const std::wstring& name) {
  const DWORD a = GetFileAttributesW(name.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(name.c_str(), a & ~DWORD{FILE_ATTRIBUTE_READONLY});
}

// Writes a file's cached content to disk. A read-only file is opened for writing by
// lifting the attribute for the moment.
DWORD FlushFile(const std::wstring& name) {
  HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD error = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  const DWORD a = GetFileAttributesW(name.c_str());
  if (error == ERROR_ACCESS_DENIED && a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY)) {
    SetFileAttributesW(name.c_str(), a & ~DWORD{FILE_ATTRIBUTE_READONLY});
    h = CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    error = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    SetFileAttributesW(name.c_str(), a);
  }
  if (h == INVALID_HANDLE_VALUE) return error;
  const BOOL ok = FlushFileBuffers(h);
  error = ok ? ERROR_SUCCESS : GetLastError();
  CloseHandle(h);
  return error;
}

std::vector<std::wstring> Entries(const std::wstring& dir) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

// Renames a file the system will not let go of (a running program, a loaded library)
// out of the way, beside itself, and asks for its removal at the next restart (granted
// to administrators only; otherwise whoever finds it later removes it). The new name,
// or "" when the file could not be moved.
std::wstring MoveAside(const std::wstring& name) {
  for (int n = 1; n < 1000; ++n) {
    const std::wstring aside = name + L"." + std::to_wstring(n) + Wide(kInUseSuffix);
    if (MoveFileExW(name.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
      MoveFileExW(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
      return aside;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
  }
  return {};
}

// Whether this process may take the file away from its name (rename or delete it).
bool CanTakeAway(const std::wstring& name) {
  HANDLE h = CreateFileW(name.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

}  // namespace

bool WindowsPlatform::SyncFile(const std::string& path) {
  const DWORD error = FlushFile(WidePath(path));
  errno = ErrnoOf(error);
  return error == ERROR_SUCCESS;
}

bool WindowsPlatform::SyncFileSystems(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    const std::wstring name = WidePath(path);
    const DWORD a = GetFileAttributesW(name.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
      errno = ErrnoOf(GetLastError());
      return false;
    }
    std::vector<std::wstring> files;
    if (a & FILE_ATTRIBUTE_DIRECTORY) {
      for (const std::wstring& entry : Entries(name))
        if (IsPlainFile(name + L"\\" + entry)) files.push_back(name + L"\\" + entry);
    } else {
      files.push_back(name);
    }
    for (const std::wstring& file : files) {
      const DWORD error = FlushFile(file);
      if (error != ERROR_SUCCESS) {
        errno = ErrnoOf(error);
        return false;
      }
    }
  }
  return true;
}

FileResult WindowsPlatform::OpenForDownload(const std::string& path, int& fd) {
  fd = -1;
  // This download alone writes and reads it while it is open.
  HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastWin32Failure();
  fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_WRONLY);
  if (fd < 0) {
    CloseHandle(h);
    DeleteFileW(WidePath(path).c_str());
    return Win32Failure(ERROR_TOO_MANY_OPEN_FILES);
  }
  return {};
}

FileResult WindowsPlatform::CloseDownload(int fd, const std::string&) {
  if (_close(fd) != 0) {
    FileResult r{false, errno, GermanErrorText(errno)};
    return r;
  }
  return {};
}

// The cache manager writes back on its own; there is nothing to start early.
void WindowsPlatform::StartWriteback(int) {}

FileResult WindowsPlatform::WriteNewFile(const std::string& path, const std::string& content) {
  const std::wstring name = WidePath(path);
  ClearReadOnly(name);
  HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastWin32Failure();
  std::size_t done = 0;
  while (done < content.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, content.data() + done, chunk, &written, nullptr) || written == 0) {
      const FileResult r = LastWin32Failure();
      CloseHandle(h);
      return r;
    }
    done += written;
  }
  CloseHandle(h);
  return {};
}

std::optional<std::string> WindowsPlatform::ReadSmallFile(const std::string& path) {
  HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string content;
  char buffer[65536];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(h, buffer, sizeof buffer, &got, nullptr)) && got > 0) content.append(buffer, got);
  CloseHandle(h);
  if (!ok) return std::nullopt;
  return content;
}

FileResult WindowsPlatform::RenameFile(const std::string& from, const std::string& to) {
  const std::wstring source = WidePath(from);
  const std::wstring target = WidePath(to);
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (MoveFileExW(source.c_str(), target.c_str(), kFlags)) return {};
  DWORD error = GetLastError();
  // A target that is read-only, or in use and so cannot be replaced, gives way first;
  // not when it is the source that another process holds.
  if (IsInUse(error) && IsPlainFile(target) && IsPlainFile(source) && CanTakeAway(source)) {
    ClearReadOnly(target);
    if (MoveFileExW(source.c_str(), target.c_str(), kFlags)) return {};
    error = GetLastError();
    const std::wstring aside = MoveAside(target);
    if (!aside.empty()) {
      if (MoveFileExW(source.c_str(), target.c_str(), kFlags)) return {};
      error = GetLastError();
      MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);  // the old one back
    }
  }
  return Win32Failure(error);
}

FileResult WindowsPlatform::RemoveFile(const std::string& path) {
  const std::wstring name = WidePath(path);
  ClearReadOnly(name);
  if (::DeleteFileW(name.c_str())) return {};
  const DWORD error = GetLastError();
  if (IsInUse(error) && IsPlainFile(name)) {
    if (!MoveAside(name).empty()) return {};
    // Not even a rename: at least gone after the next restart.
    MoveFileExW(name.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  return Win32Failure(error);
}

FileResult WindowsPlatform::RemoveEmptyDirectory(const std::string& dir) {
  if (RemoveDirectoryW(WidePath(dir).c_str())) return {};
  return LastWin32Failure();
}

// Renames are written through (MOVEFILE_WRITE_THROUGH); a directory has nothing of its
// own left to flush.
FileResult WindowsPlatform::SyncDirectory(const std::string& dir) {
  const DWORD a = GetFileAttributesW(WidePath(dir).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return LastWin32Failure();
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return Win32Failure(ERROR_DIRECTORY);
  return {};
}

std::vector<std::string> WindowsPlatform::ListDirectory(const std::string& dir) {
  std::wstring name = WidePath(dir);
  while (!name.empty() && name.back() == L'\\') name.pop_back();
  std::vector<std::string> names;
  for (const std::wstring& entry : Entries(name)) names.push_back(Narrow(entry));
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::uint64_t> WindowsPlatform::FreeSpace(const std::string& path) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(WidePath(path).c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return static_cast<std::uint64_t>(available.QuadPart);
}

std::string WindowsPlatform::ErrorText(int error) { return GermanErrorText(error); }

}  // namespace vel
