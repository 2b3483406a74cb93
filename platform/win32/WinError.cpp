/*
 * Translates Win32 error codes into an errno number for callers that branch on it and a German
 * sentence for people. Win32Failure joins both in one result. The text falls back on the number's
 * mapping, so adding a code to ErrnoOf can change its message too.
 */
#include "platform/win32/WinError.h"

#include "platform/win32/Win32.h"

#include <cerrno>

#include "platform/ErrorText.h"

namespace vel {

int ErrnoOf(unsigned long e) {
  switch (e) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE: return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_DIRECTORY_NOT_SUPPORTED: return EISDIR;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER: return EINVAL;
    // GermanWin32Text reads EIO as a sign that the code has no mapping of its own.
    default: return EIO;
  }
}

std::string GermanWin32Text(unsigned long e) {
  // These codes share an errno with others, so the generic text would lose the reason: a missing
  // path and a missing drive are both ENOENT.
  switch (e) {
    case ERROR_SHARING_VIOLATION:
      return "Die Datei wird von einem anderen Prozess verwendet";
    case ERROR_LOCK_VIOLATION:
      return "Ein anderer Prozess hat einen Teil der Datei gesperrt";
    case ERROR_USER_MAPPED_FILE:
      return "Die Datei ist von einem laufenden Programm geöffnet";
    case ERROR_PATH_NOT_FOUND: return "Der Pfad wurde nicht gefunden";
    case ERROR_INVALID_DRIVE: return "Das Laufwerk wurde nicht gefunden";
    case ERROR_WRITE_PROTECT: return "Der Datenträger ist schreibgeschützt";
    case ERROR_INVALID_NAME: return "Der Dateiname ist ungültig";
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return "Der Netzwerkpfad wurde nicht gefunden";
    default: break;
  }
  const int mapped = ErrnoOf(e);
  // The three read, write and checksum errors also reach EIO by default, but there the generic
  // text fits. Other unmapped codes show their number, so 1234 gives "Systemfehler 1234".
  if (mapped != EIO || e == ERROR_CRC || e == ERROR_READ_FAULT || e == ERROR_WRITE_FAULT)
    return GermanErrorText(mapped);
  return "Systemfehler " + std::to_string(e);
}

FileResult Win32Failure(unsigned long e) {
  return FileResult::Failed(ErrnoOf(e), GermanWin32Text(e));
}

// Call it directly after the failed function, since another Win32 call in between may overwrite
// the thread's last error.
FileResult LastWin32Failure() { return Win32Failure(GetLastError()); }

}  // namespace vel
