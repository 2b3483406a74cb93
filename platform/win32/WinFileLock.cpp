// The lock of NativePlatform::LockFile: LockFileEx on a file that the system deletes
// when its last handle closes, so a dead holder leaves neither lock nor file behind. The
// lock file is reached without passing a reparse point (ConfinedPath).

#include "platform/win32/Win32.h"

#include "platform/win32/WinConfinedPath.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinText.h"
#include "platform/NativePlatform.h"

namespace vel {

namespace {

class Win32Held : public HeldLock {
 public:
  explicit Win32Held(HANDLE h) : h_(h) {}
  ~Win32Held() override { CloseHandle(h_); }

 private:
  HANDLE h_;
};

bool DeletePending(HANDLE h) {
  FILE_STANDARD_INFO info{};
  return GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info) && info.DeletePending;
}

}  // namespace

LockAttempt NativePlatform::LockFile(const std::string& path) {
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  LockAttempt attempt;
  // A holder that releases while we open finds its file deleted only when our handle
  // goes too: a lock on such a file would guard a name nobody else can find, so try again.
  for (int tries = 0; tries < 20; ++tries) {
    attempt.state = LockState::Unavailable;
    const ConfinedPath way(path);
    if (!way) {
      attempt.reason = GermanWin32Text(way.error());
      if (way.error() != ERROR_PATH_NOT_FOUND) return attempt;
      // Its folder is missing, or was just removed by a releasing holder.
      const std::size_t slash = path.find_last_of("/\\");
      if (slash == std::string::npos || slash == 0) return attempt;
      const FileResult made = NativePlatform::MakeDirectory(path.substr(0, slash));
      if (!made && made.kind != EEXIST) {
        attempt.reason = made.reason;
        return attempt;
      }
      continue;
    }
    // Only a plain file of one name is our lock; whatever else stands there stays as it is
    // (opening it for deletion on close would remove its name).
    DWORD error = ERROR_SUCCESS;
    BY_HANDLE_FILE_INFORMATION info{};
    OwnedHandle found = way.Open(FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, 0, error, &info);
    const bool plain = !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && info.nNumberOfLinks == 1;
    if (found ? !plain : error == ERROR_CANT_RESOLVE_FILENAME) {
      attempt.reason = "Die Sperrdatei ist keine gewöhnliche Datei";
      return attempt;
    }
    found.reset();
    OwnedHandle h = way.Open(GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, error);
    if (!h) {
      attempt.reason = GermanWin32Text(error);
      if (error == ERROR_ACCESS_DENIED && GetFileAttributesW(way.name().c_str()) != INVALID_FILE_ATTRIBUTES) {
        Sleep(10);  // being deleted by its last holder
        continue;
      }
      return attempt;
    }
    OVERLAPPED at{};
    if (!LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      error = GetLastError();
      if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
        attempt.state = LockState::Busy;
        return attempt;
      }
      attempt.reason = GermanWin32Text(error);
      return attempt;
    }
    if (DeletePending(h.get())) continue;
    attempt.state = LockState::Held;
    attempt.reason.clear();
    attempt.lock = std::make_unique<Win32Held>(h.release());
    return attempt;
  }
  return attempt;
}

}  // namespace vel
