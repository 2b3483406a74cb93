// The installation run's file operations on Windows: downloads written through C runtime
// descriptors over Win32 handles, renames written through to disk, flushes per file (a
// whole volume can only be flushed by an administrator), and files in use moved aside.
// Every path is reached without passing a reparse point (ConfinedPath).

#include <fcntl.h>
#include <io.h>
#include "platform/win32/Win32.h"

#include <algorithm>
#include <cerrno>

#include "platform/ErrorText.h"
#include "platform/win32/WinConfinedPath.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinText.h"
#include "platform/NativePlatform.h"

namespace vel {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool IsInUse(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_USER_MAPPED_FILE || error == ERROR_LOCK_VIOLATION;
}

bool IsPlainFile(const std::wstring& name) {
  const DWORD a = GetFileAttributesW(name.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

// Opens the last name of way for its attributes; fails for a folder as for a link.
OwnedHandle OpenFileAttributes(const ConfinedPath& way, DWORD access, DWORD& error,
                               BY_HANDLE_FILE_INFORMATION& info) {
  OwnedHandle h = way.Open(access, kShareAll, OPEN_EXISTING, 0, error, &info);
  if (h && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = ERROR_DIRECTORY_NOT_SUPPORTED;
    return {};
  }
  return h;
}

// A file cannot be deleted or replaced while marked read-only: the mark goes first. The
// Win32 error when the entry is missing, a folder or a link.
DWORD ClearReadOnly(const ConfinedPath& way) {
  DWORD error = ERROR_SUCCESS;
  BY_HANDLE_FILE_INFORMATION info{};
  OwnedHandle h = OpenFileAttributes(way, FILE_READ_ATTRIBUTES, error, info);
  if (!h) return error;
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) return ERROR_SUCCESS;
  h = way.Open(FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, OPEN_EXISTING, 0, error);
  if (h) SetAttributesOf(h.get(), info.dwFileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  return ERROR_SUCCESS;
}

// Writes a file's cached content to disk. A read-only file is opened for writing by
// lifting the attribute for the moment.
DWORD FlushFile(const std::string& path) {
  const ConfinedPath way(path);
  DWORD error = ERROR_SUCCESS;
  BY_HANDLE_FILE_INFORMATION info{};
  const OwnedHandle attributes =
      OpenFileAttributes(way, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, error, info);
  if (!attributes) return error;
  const bool readOnly = info.dwFileAttributes & FILE_ATTRIBUTE_READONLY;
  if (readOnly) SetAttributesOf(attributes.get(), info.dwFileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  const OwnedHandle file = way.Open(GENERIC_WRITE, kShareAll, OPEN_EXISTING, 0, error);
  if (readOnly) SetAttributesOf(attributes.get(), info.dwFileAttributes);
  if (!file) return error;
  return FlushFileBuffers(file.get()) ? ERROR_SUCCESS : GetLastError();
}

struct Entry {
  std::wstring name;
  DWORD attributes = 0;
};

// The entries of the folder at the end of way, which is held for the listing like the
// folders before it; empty when it is a link, no folder, or cannot be read.
std::vector<Entry> Entries(const ConfinedPath& way) {
  std::vector<Entry> entries;
  DWORD error = ERROR_SUCCESS;
  BY_HANDLE_FILE_INFORMATION info{};
  const OwnedHandle folder = way.Open(FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      OPEN_EXISTING, 0, error, &info);
  if (!folder || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return entries;
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW((way.name() + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") entries.push_back(Entry{name, data.dwFileAttributes});
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return entries;
}

// Renames a file the system will not let go of (a running program, a loaded library)
// out of the way, into folder, and asks for its removal at the next restart (granted
// to administrators only; otherwise whoever finds it later removes it). The new name,
// or "" when the file could not be moved.
std::wstring MoveAside(const std::wstring& name, const std::wstring& folder) {
  const std::wstring leaf = name.substr(name.find_last_of(L'\\') + 1);
  for (int n = 1; n < 1000; ++n) {
    const std::wstring aside = folder + L"\\" + leaf + L"." + std::to_wstring(n) + Wide(kInUseSuffix);
    if (MoveFileExW(name.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) {
      MoveFileExW(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
      return aside;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
  }
  return {};
}

std::wstring FolderOf(const std::wstring& name) { return name.substr(0, name.find_last_of(L'\\')); }

// Whether this process may take the file away from its name (rename or delete it).
bool CanTakeAway(const std::wstring& name) {
  HANDLE h = CreateFileW(name.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

}  // namespace

FileResult NativePlatform::SyncFile(const std::string& path) {
  const DWORD error = FlushFile(path);
  return error == ERROR_SUCCESS ? FileResult{} : Win32Failure(error);
}

FileResult NativePlatform::SyncFileSystems(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    std::vector<std::string> files;
    const EntryFacts facts = NativePlatform::Examine(path);
    if (facts.kind == EntryFacts::Kind::Directory) {
      const std::string dir = path.back() == '/' ? path : path + "/";
      for (const Entry& entry : Entries(ConfinedPath(path)))
        if (!(entry.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
          files.push_back(dir + Narrow(entry.name));
    } else if (facts.kind == EntryFacts::Kind::File) {
      files.push_back(path);
    } else {
      const int why = facts.kind == EntryFacts::Kind::Missing ? ENOENT : ELOOP;
      return FileResult::Failed(why, GermanErrorText(why));
    }
    for (const std::string& file : files) {
      const DWORD error = FlushFile(file);
      if (error != ERROR_SUCCESS) return Win32Failure(error);
    }
  }
  return {};
}

FileResult NativePlatform::OpenForDownload(const std::string& path, int& fd) {
  fd = -1;
  const ConfinedPath way(path);
  DWORD error = ERROR_SUCCESS;
  // This download alone writes and reads it while it is open.
  OwnedHandle h = way.Open(GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, error);
  if (!h) return Win32Failure(error);
  fd = _open_osfhandle(reinterpret_cast<intptr_t>(h.get()), _O_BINARY | _O_WRONLY);
  if (fd < 0) {
    h.reset();
    DeleteFileW(way.name().c_str());
    return Win32Failure(ERROR_TOO_MANY_OPEN_FILES);
  }
  h.release();  // the descriptor owns it now
  return {};
}

FileValue<std::uint64_t> NativePlatform::OpenForResume(const std::string& path,
                                                       std::uint64_t keep, int& fd) {
  using Held = FileValue<std::uint64_t>;
  const auto failed = [](int error) { return Held::Failed(error, GermanErrorText(error)); };
  const auto failedWin32 = [](DWORD error) {
    const FileResult r = Win32Failure(error);
    return Held::Failed(r.kind, r.reason);
  };
  fd = -1;
  const ConfinedPath way(path);
  if (!way) return failedWin32(way.error());
  DWORD error = ERROR_SUCCESS;
  BY_HANDLE_FILE_INFORMATION info{};
  // This download alone writes and reads it while it is open.
  OwnedHandle h = way.Open(GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           error, &info);
  if (!h) return failedWin32(error);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return failed(EISDIR);
  // A second name could be anyone's file, reached through a hard link.
  if (info.nNumberOfLinks != 1) return failed(EMLINK);
  std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > keep) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(keep);
    if (!SetFilePointerEx(h.get(), at, nullptr, FILE_BEGIN) || !SetEndOfFile(h.get()))
      return failedWin32(GetLastError());
    size = keep;
  }
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(h.get(), start, nullptr, FILE_BEGIN)) return failedWin32(GetLastError());
  // Whatever the writer does with the position, what it writes goes to the end.
  fd = _open_osfhandle(reinterpret_cast<intptr_t>(h.get()), _O_BINARY | _O_RDWR | _O_APPEND);
  if (fd < 0) return failedWin32(ERROR_TOO_MANY_OPEN_FILES);
  h.release();  // the descriptor owns it now
  return Held::Of(size);
}

FileResult NativePlatform::CloseDownload(int fd, const std::string&) {
  if (_close(fd) != 0) {
    const int error = errno;  // the C runtime's own, set by _close
    return FileResult::Failed(error, GermanErrorText(error));
  }
  return {};
}

// The cache manager writes back on its own; there is nothing to start early.
void NativePlatform::StartWriteback(int) {}

FileResult NativePlatform::WriteNewFile(const std::string& path, const std::string& content) {
  const ConfinedPath way(path);
  if (!way) return way.Failure();
  // Whatever stands there but a file is left untouched.
  if (const DWORD error = ClearReadOnly(way); error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND)
    return Win32Failure(error);
  DWORD error = ERROR_SUCCESS;
  const OwnedHandle h = way.Open(GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, error);
  if (!h) return Win32Failure(error);
  std::size_t done = 0;
  while (done < content.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h.get(), content.data() + done, chunk, &written, nullptr) || written == 0)
      return LastWin32Failure();
    done += written;
  }
  return {};
}

FileValue<std::string> NativePlatform::ReadSmallFile(const std::string& path) {
  using Content = FileValue<std::string>;
  const auto failed = [](const FileResult& why) { return Content::Failed(why.kind, why.reason); };
  const ConfinedPath way(path);
  DWORD error = ERROR_SUCCESS;
  BY_HANDLE_FILE_INFORMATION info{};
  const OwnedHandle h = way.Open(GENERIC_READ, kShareAll, OPEN_EXISTING, 0, error, &info);
  if (!h) return failed(Win32Failure(error));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return failed(Win32Failure(ERROR_DIRECTORY_NOT_SUPPORTED));
  std::string content;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(h.get(), buffer, sizeof buffer, &got, nullptr)) {
    if (got == 0) return Content::Of(std::move(content));
    content.append(buffer, got);
    if (content.size() > (64u << 20)) return Content::Failed(EFBIG, GermanErrorText(EFBIG));  // not a small file
  }
  return failed(LastWin32Failure());
}

FileResult NativePlatform::RenameFile(const std::string& from, const std::string& to) {
  const ConfinedPath source(from);
  if (!source) return source.Failure();
  const ConfinedPath target(to);
  if (!target) return target.Failure();
  // Neither name may be a link: the rename would move or replace the link itself.
  for (const ConfinedPath* way : {&source, &target})
    if (const DWORD error = way->LastNameError(); error != ERROR_SUCCESS) return Win32Failure(error);
  const std::wstring& from_ = source.name();
  const std::wstring& to_ = target.name();
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (MoveFileExW(from_.c_str(), to_.c_str(), kFlags)) return {};
  DWORD error = GetLastError();
  // A target that is read-only, or in use and so cannot be replaced, gives way first;
  // not when it is the source that another process holds. One in use moves into the
  // source's folder: on the same file system, and where whoever staged the source
  // looks after what is left (a moved-aside name in the program folder would stay).
  if (IsInUse(error) && IsPlainFile(to_) && IsPlainFile(from_) && CanTakeAway(from_)) {
    ClearReadOnly(target);
    if (MoveFileExW(from_.c_str(), to_.c_str(), kFlags)) return {};
    error = GetLastError();
    const std::wstring aside = MoveAside(to_, FolderOf(from_));
    if (!aside.empty()) {
      if (MoveFileExW(from_.c_str(), to_.c_str(), kFlags)) return {};
      error = GetLastError();
      MoveFileExW(aside.c_str(), to_.c_str(), MOVEFILE_WRITE_THROUGH);  // the old one back
    }
  }
  return Win32Failure(error);
}

FileResult NativePlatform::RemoveFile(const std::string& path) {
  const ConfinedPath way(path);
  if (!way) return way.Failure();
  // The name goes, never what a link under it points to; a link or a folder is refused.
  if (const DWORD error = ClearReadOnly(way); error != ERROR_SUCCESS) return Win32Failure(error);
  const std::wstring& name = way.name();
  if (::DeleteFileW(name.c_str())) return {};
  const DWORD error = GetLastError();
  if (IsInUse(error) && IsPlainFile(name)) {
    if (!MoveAside(name, FolderOf(name)).empty()) return {};
    // Not even a rename: at least gone after the next restart.
    MoveFileExW(name.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  return Win32Failure(error);
}

namespace {

// Whether the way leads to a folder, opened as itself (and closed again).
FileResult IsFolder(const ConfinedPath& way) {
  DWORD error = ERROR_SUCCESS;
  BY_HANDLE_FILE_INFORMATION info{};
  const OwnedHandle h = way.Open(FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, 0, error, &info);
  if (!h) return Win32Failure(error);
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return Win32Failure(ERROR_DIRECTORY);
  return {};
}

}  // namespace

FileResult NativePlatform::RemoveEmptyDirectory(const std::string& dir) {
  const ConfinedPath way(dir);
  if (FileResult folder = IsFolder(way); !folder) return folder;
  if (RemoveDirectoryW(way.name().c_str())) return {};
  return LastWin32Failure();
}

// Renames are written through (MOVEFILE_WRITE_THROUGH); a directory has nothing of its
// own left to flush.
FileResult NativePlatform::SyncDirectory(const std::string& dir) { return IsFolder(ConfinedPath(dir)); }

std::vector<std::string> NativePlatform::ListDirectory(const std::string& dir) {
  std::vector<std::string> names;
  for (const Entry& entry : Entries(ConfinedPath(dir))) names.push_back(Narrow(entry.name));
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::uint64_t> NativePlatform::FreeSpace(const std::string& path) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(WidePath(path).c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return static_cast<std::uint64_t>(available.QuadPart);
}

std::string NativePlatform::ErrorText(int error) { return GermanErrorText(error); }

}  // namespace vel
