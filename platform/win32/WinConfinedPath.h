#pragma once
// Reaching a path on Windows without passing a reparse point (a symbolic link, a
// junction, a mount point), so that a link planted or swapped into the program folder
// never leads an elevated run elsewhere. Every installation operation of NativePlatform
// goes through ConfinedPath.

#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/win32/Win32.h"

namespace vel {

// A Win32 handle, closed when the object goes.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : h_(h) {}
  ~OwnedHandle() { reset(); }
  OwnedHandle(OwnedHandle&& other) noexcept : h_(other.release()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  void reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// The way to one path, checked and held for as long as the object lives.
//
// Every folder on the way to the last name (below the drive or the share) is opened as
// itself (FILE_FLAG_OPEN_REPARSE_POINT) and must be a real folder; it stays open with a
// share mode without FILE_SHARE_DELETE and with read access (a handle with attribute
// access alone takes no part in sharing), so nobody can rename, remove or replace it
// between the check and the operation that follows. ".." anywhere fails like a link.
class ConfinedPath {
 public:
  explicit ConfinedPath(const std::string& path);
  ConfinedPath(const ConfinedPath&) = delete;
  ConfinedPath& operator=(const ConfinedPath&) = delete;

  explicit operator bool() const { return error_ == ERROR_SUCCESS; }
  // Why the way could not be held: ERROR_CANT_RESOLVE_FILENAME (ELOOP) for a reparse
  // point or "..", ERROR_DIRECTORY for something that is no folder, ERROR_PATH_NOT_FOUND
  // for a missing folder, else the system's error.
  DWORD error() const { return error_; }
  FileResult Failure() const;
  // The whole path, spelled for the Win32 calls.
  const std::wstring& name() const { return name_; }

  // ERROR_CANT_RESOLVE_FILENAME when the last name is a reparse point, else
  // ERROR_SUCCESS (also when it is missing). For the calls that act on the name itself
  // and would not follow a link there anyway (rename, delete).
  DWORD LastNameError() const;

  // Opens the last name itself (FILE_FLAG_OPEN_REPARSE_POINT, FILE_FLAG_BACKUP_SEMANTICS
  // and flags) with CreateFileW's access (plus FILE_READ_ATTRIBUTES), share and
  // disposition. A reparse point there is closed again and fails with
  // ERROR_CANT_RESOLVE_FILENAME. On failure the handle is invalid and error says why;
  // info, when given, receives the entry's facts.
  OwnedHandle Open(DWORD access, DWORD share, DWORD disposition, DWORD flags, DWORD& error,
                   BY_HANDLE_FILE_INFORMATION* info = nullptr) const;

 private:
  std::wstring name_;
  std::vector<OwnedHandle> held_;
  DWORD error_ = ERROR_SUCCESS;
};

// Changes the attributes of an open file (FILE_WRITE_ATTRIBUTES), leaving its times.
bool SetAttributesOf(HANDLE h, DWORD attributes);

// Whether a folder owned by owner may hold the installation's files of the user whose
// SID is user: only that user or the Administrators group (S-1-5-32-544) may own it.
bool TrustedFolderOwner(PSID owner, PSID user);

}  // namespace vel
