// The installation's view of entries on Windows: reparse points (symbolic links,
// junctions, mount points) are reported, never followed, also where they stand on the
// way to a name; hard links for backups; the staging folder's ownership.

#include "platform/Win32.h"

#include <cerrno>

#include "platform/ErrorText.h"
#include "platform/WinError.h"
#include "platform/WinText.h"
#include "platform/WindowsPlatform.h"

namespace vel {

namespace {

// The first folder on the way to path (below its drive or share) that is a reparse
// point, or "" when there is none.
std::string LinkOnTheWay(const std::string& path) {
  // The search for ":/" begins no later than index 3, so only a drive at the front counts.
  // "C:/Apps/x/y.dll" gives start 3, and the loop tests "C:/Apps" and "C:/Apps/x"; the last name
  // has no slash after it and is left to the caller.
  std::size_t start = path.rfind(":/", 3) != std::string::npos ? path.find(":/") + 2 : 0;
  if (path.rfind("//", 0) == 0) {
    // \\server\share\: the share itself is where the path starts.
    const std::size_t server = path.find('/', 2);
    // "//server/share/dir/f" has its next slashes at 8 and 14, so start becomes 15 and
    // "//server/share/dir" is the first folder tested.
    start = server == std::string::npos ? path.size() : path.find('/', server + 1);
    if (start == std::string::npos) return "";
    ++start;
  }
  for (std::size_t slash = path.find('/', start); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    const DWORD a = GetFileAttributesW(WidePath(folder).c_str());
    // A folder that does not exist is passed over, since it cannot be a link.
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT)) return folder;
  }
  return "";
}

// Compares whole components, so "a/../b" and "a/.." match but "a/..b" does not. LinkOnTheWay tests
// prefixes as written, which ".." would make name other folders.
bool HasDotDot(const std::string& path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

EntryFacts WindowsPlatform::Examine(const std::string& path) {
  EntryFacts facts;
  if (HasDotDot(path) || !LinkOnTheWay(path).empty()) {
    facts.kind = EntryFacts::Kind::Unreachable;
    facts.reason = GermanErrorText(ELOOP);
    return facts;
  }
  // Opening the reparse point itself keeps the facts about the link, not its target; backup
  // semantics are what let a directory be opened at all.
  HANDLE h = CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A name that is not there is no failure: facts goes back untouched, without a reason.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return facts;
    facts.kind = EntryFacts::Kind::Unreachable;
    facts.reason = GermanWin32Text(error);
    return facts;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = GetFileInformationByHandle(h, &info);
  // The error is fetched before CloseHandle, which may overwrite it.
  const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  CloseHandle(h);
  if (!ok) {
    facts.kind = EntryFacts::Kind::Unreachable;
    facts.reason = GermanWin32Text(error);
    return facts;
  }
  const DWORD a = info.dwFileAttributes;
  // The reparse bit is tested first because a junction also carries the directory bit.
  facts.kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryFacts::Kind::Link
               : (a & FILE_ATTRIBUTE_DIRECTORY)   ? EntryFacts::Kind::Directory
                                                  : EntryFacts::Kind::File;
  facts.mode = (a & FILE_ATTRIBUTE_DIRECTORY) ? 0755 : (a & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
  facts.links = info.nNumberOfLinks;
  facts.device = info.dwVolumeSerialNumber;
  // Volume serial and file index together identify the file, so two hard links to it compare
  // equal. The high half is widened before the shift: high 1 and low 5 give 0x100000005.
  facts.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return facts;
}

FileResult WindowsPlatform::LinkFile(const std::string& existing, const std::string& link) {
  const EntryFacts from = Examine(existing);
  // Examine gives no reason for a link or a directory, so the ELOOP text stands in.
  if (from.kind != EntryFacts::Kind::File)
    return FileResult{false, ELOOP, from.reason.empty() ? GermanErrorText(ELOOP) : from.reason};
  if (!LinkOnTheWay(link).empty() || HasDotDot(link))
    return FileResult{false, ELOOP, GermanErrorText(ELOOP)};
  if (CreateHardLinkW(WidePath(link).c_str(), WidePath(existing).c_str(), nullptr))
    return FileResult{};
  const DWORD error = GetLastError();
  FileResult failed = Win32Failure(error);
  // Marks failures where the volume offers no hard links or the file has reached its limit of
  // them, apart from errors such as denied access.
  failed.unsupported = error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
                       error == ERROR_TOO_MANY_LINKS;
  return failed;
}

// Creates the last level only; a name already taken, even by a link, makes CreateDirectoryW fail.
FileResult WindowsPlatform::MakeDirectory(const std::string& dir) {
  if (!LinkOnTheWay(dir).empty() || HasDotDot(dir)) return FileResult{false, ELOOP, GermanErrorText(ELOOP)};
  if (CreateDirectoryW(WidePath(dir).c_str(), nullptr)) return FileResult{};
  return LastWin32Failure();
}

FileResult WindowsPlatform::CheckPrivateFolder(const std::string& dir) {
  const EntryFacts facts = Examine(dir);
  const auto refused = [](const std::string& reason) { return FileResult{false, EPERM, reason}; };
  switch (facts.kind) {
    case EntryFacts::Kind::Directory: return FileResult{};
    // A missing folder keeps its own code, ENOENT, so callers can tell it from the EPERM refusals.
    case EntryFacts::Kind::Missing: return FileResult{false, ENOENT, GermanErrorText(ENOENT)};
    case EntryFacts::Kind::Link: return refused("Der Ordner ist eine symbolische Verknüpfung");
    case EntryFacts::Kind::Unreachable:
      return refused("Der Weg zum Ordner führt über eine symbolische Verknüpfung");
    default: return refused("Der Name gehört keinem Ordner");
  }
}

}  // namespace vel
