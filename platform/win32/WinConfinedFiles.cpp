// The installation's view of entries on Windows: reparse points (symbolic links,
// junctions, mount points) are reported, never followed, also where they stand on the
// way to a name (ConfinedPath); hard links for keeping old files; the staging folder's
// ownership.

#include "platform/win32/Win32.h"
#include <aclapi.h>
#include <sddl.h>

#include <cerrno>
#include <vector>

#include "platform/ErrorText.h"
#include "platform/win32/WinConfinedPath.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinText.h"
#include "platform/NativePlatform.h"

namespace vel {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

FileResult Failed(int error) { return FileResult::Failed(error, GermanErrorText(error)); }

// The user this thread acts for: its own token when it impersonates, else the process's.
std::vector<unsigned char> TokenUser() {
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
      !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    return {};
  DWORD size = 0;
  GetTokenInformation(token, ::TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  if (size == 0 || !GetTokenInformation(token, ::TokenUser, user.data(), size, &size)) user.clear();
  CloseHandle(token);
  return user;
}

std::string SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "?";
  std::string out = Narrow(text);
  LocalFree(text);
  return out;
}

}  // namespace

EntryFacts NativePlatform::Examine(const std::string& path) {
  EntryFacts facts;
  const ConfinedPath way(path);
  DWORD error = ERROR_SUCCESS;
  BY_HANDLE_FILE_INFORMATION info{};
  const OwnedHandle h = way.Open(FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, 0, error, &info);
  if (!h) {
    if (IsMissing(error)) return facts;  // the entry, or a folder on the way to it
    if (way && error == ERROR_CANT_RESOLVE_FILENAME) {
      facts.kind = EntryFacts::Kind::Link;
      return facts;
    }
    facts.kind = EntryFacts::Kind::Unreachable;
    facts.reason = GermanWin32Text(error);
    return facts;
  }
  const DWORD a = info.dwFileAttributes;
  facts.kind = (a & FILE_ATTRIBUTE_DIRECTORY) ? EntryFacts::Kind::Directory : EntryFacts::Kind::File;
  facts.mode = (a & FILE_ATTRIBUTE_DIRECTORY) ? 0755 : (a & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
  facts.links = info.nNumberOfLinks;
  facts.device = info.dwVolumeSerialNumber;
  facts.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return facts;
}

// A Windows symbolic link needs a privilege or developer mode, and what it resolves to
// depends on the reader; the run makes none.
FileResult NativePlatform::MakeSymbolicLink(const std::string&, const std::string&) {
  return FileResult::Failed(ENOSYS, "Symbolische Verknüpfungen werden unter Windows nicht angelegt");
}

FileValue<std::string> NativePlatform::ReadSymbolicLink(const std::string&) {
  return FileValue<std::string>::Failed(EINVAL, GermanErrorText(EINVAL));
}

FileResult NativePlatform::LinkFile(const std::string& existing, const std::string& link) {
  const ConfinedPath from(existing);
  if (!from) return from.Failure();
  const ConfinedPath to(link);
  if (!to) return to.Failure();
  // The old file is held while it gets its second name, without FILE_SHARE_DELETE: nobody
  // can swap a link in under its name, which CreateHardLinkW would follow.
  DWORD error = ERROR_SUCCESS;
  BY_HANDLE_FILE_INFORMATION info{};
  const OwnedHandle held = from.Open(FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0, error,
                                     &info);
  if (!held) return Win32Failure(error);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Failed(EISDIR);
  if (to.LastNameError() != ERROR_SUCCESS) return Win32Failure(to.LastNameError());
  if (CreateHardLinkW(to.name().c_str(), from.name().c_str(), nullptr)) return FileResult{};
  error = GetLastError();
  FileResult failed = Win32Failure(error);
  // FAT and exFAT know one name per file; some network file systems none at all.
  failed.unsupported = error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
                       error == ERROR_TOO_MANY_LINKS;
  return failed;
}

FileResult NativePlatform::MakeDirectory(const std::string& dir) {
  const ConfinedPath way(dir);
  if (!way) return way.Failure();
  if (CreateFolder(way.name())) return FileResult{};
  return LastWin32Failure();
}

FileResult NativePlatform::CheckPrivateFolder(const std::string& dir) {
  const auto refused = [](const std::string& reason) { return FileResult::Failed(EPERM, reason); };
  const ConfinedPath way(dir);
  DWORD error = ERROR_SUCCESS;
  BY_HANDLE_FILE_INFORMATION info{};
  const OwnedHandle h =
      way.Open(READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, 0, error, &info);
  if (!h) {
    if (IsMissing(error)) return Failed(ENOENT);
    if (error == ERROR_CANT_RESOLVE_FILENAME)
      return refused(way ? "Der Ordner ist eine symbolische Verknüpfung"
                         : "Der Weg zum Ordner führt über eine symbolische Verknüpfung");
    if (error == ERROR_DIRECTORY) return refused("Der Weg zum Ordner führt über eine Datei");
    return Win32Failure(error);
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return refused("Der Name gehört keinem Ordner");

  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  error = GetSecurityInfo(h.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                          nullptr, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return Win32Failure(error);
  std::vector<unsigned char> user = TokenUser();
  const PSID userSid = user.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  FileResult result;
  if (!TrustedFolderOwner(owner, userSid))
    result = refused("Der Ordner gehört einem anderen Benutzer (" + SidText(owner) + ")");
  LocalFree(descriptor);
  return result;
}

// Each operation holds the folders on its way itself (ConfinedPath); what stays is the check.
FolderHold NativePlatform::HoldPrivateFolder(const std::string& dir) {
  FolderHold held;
  held.result = CheckPrivateFolder(dir);
  if (held.result) held.hold = std::make_unique<HeldFolder>();
  return held;
}

}  // namespace vel
