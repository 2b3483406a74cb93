// The lock of WindowsPlatform::LockFile: LockFileEx on a file that the system deletes
// when its last handle closes, so a dead holder leaves neither lock nor file behind.

#include "platform/Win32.h"

#include "platform/WinError.h"
#include "platform/WinText.h"
#include "platform/WindowsPlatform.h"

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

LockAttempt WindowsPlatform::LockFile(const std::string& path) {
  LockAttempt attempt;
  const std::wstring name = WidePath(path);
  // A holder that releases while we open finds its file deleted only when our handle
  // goes too: a lock on such a file would guard a name nobody else can find, so try again.
  for (int tries = 0; tries < 20; ++tries) {
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      attempt.state = LockState::Unavailable;
      attempt.reason = GermanWin32Text(error);
      if (error == ERROR_ACCESS_DENIED && GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) {
        Sleep(10);  // being deleted by its last holder
        continue;
      }
      if (error != ERROR_PATH_NOT_FOUND) return attempt;
      const std::size_t slash = name.find_last_of(L'\\');
      if (slash == std::wstring::npos || slash == 0) return attempt;
      if (!CreateFolder(name.substr(0, slash)) &&
          GetLastError() != ERROR_ALREADY_EXISTS) {
        attempt.reason = GermanWin32Text(GetLastError());
        return attempt;
      }
      continue;
    }
    OVERLAPPED at{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      const DWORD error = GetLastError();
      CloseHandle(h);
      if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
        attempt.state = LockState::Busy;
        return attempt;
      }
      attempt.state = LockState::Unavailable;
      attempt.reason = GermanWin32Text(error);
      return attempt;
    }
    if (DeletePending(h)) {
      CloseHandle(h);
      continue;
    }
    attempt.state = LockState::Held;
    attempt.reason.clear();
    attempt.lock = std::make_unique<Win32Held>(h);
    return attempt;
  }
  return attempt;
}

}  // namespace vel
