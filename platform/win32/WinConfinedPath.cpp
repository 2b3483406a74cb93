#include "platform/win32/WinConfinedPath.h"

#include "platform/win32/WinError.h"
#include "platform/win32/WinText.h"

namespace vel {

namespace {

constexpr DWORD kAsItself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

// Where the names below the root begin: after "C:\", "\\server\share\", "\\?\C:\",
// "\\?\UNC\server\share\" or a leading "\"; 0 for a relative path.
std::size_t RootLength(const std::wstring& p) {
  const auto afterShare = [&](std::size_t server) -> std::size_t {
    const std::size_t share = p.find(L'\\', server);
    if (share == std::wstring::npos) return p.size();
    const std::size_t end = p.find(L'\\', share + 1);
    return end == std::wstring::npos ? p.size() : end + 1;
  };
  if (p.rfind(L"\\\\?\\UNC\\", 0) == 0) return afterShare(8);
  if (p.rfind(L"\\\\?\\", 0) == 0) return p.size() >= 7 && p[5] == L':' ? 7 : 4;
  if (p.rfind(L"\\\\", 0) == 0) return afterShare(2);
  if (p.size() >= 2 && p[1] == L':') return p.size() >= 3 && p[2] == L'\\' ? 3 : 2;
  if (!p.empty() && p[0] == L'\\') return 1;
  return 0;
}

bool HasDotDot(const std::wstring& p) {
  std::size_t start = 0;
  while (start <= p.size()) {
    const std::size_t end = std::min(p.find(L'\\', start), p.size());
    if (end - start == 2 && p.compare(start, 2, L"..") == 0) return true;
    start = end + 1;
  }
  return false;
}

// A reparse point is seen on the handle opened as itself; Wine opens the folder a link
// points to even then and marks a link to a folder only in the attributes of its name.
bool IsReparsePoint(const BY_HANDLE_FILE_INFORMATION& info, const std::wstring& name) {
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
  const DWORD named = GetFileAttributesW(name.c_str());
  return named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_REPARSE_POINT);
}

// One folder on the way, opened to be held. Read access, so that the share mode counts;
// where listing is not granted, traversing (execute access) counts the same.
HANDLE HoldFolder(const std::wstring& folder) {
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE h = CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShare,
                         nullptr, OPEN_EXISTING, kAsItself, nullptr);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
    h = CreateFileW(folder.c_str(), FILE_TRAVERSE | FILE_READ_ATTRIBUTES, kShare, nullptr,
                    OPEN_EXISTING, kAsItself, nullptr);
  return h;
}

}  // namespace

ConfinedPath::ConfinedPath(const std::string& path) : name_(WidePath(path)) {
  const std::size_t root = RootLength(name_);
  while (name_.size() > root && name_.back() == L'\\') name_.pop_back();
  if (name_.size() <= root) {
    error_ = name_.empty() ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME;
    return;
  }
  if (HasDotDot(name_)) {
    error_ = ERROR_CANT_RESOLVE_FILENAME;
    return;
  }
  const std::size_t last = name_.find_last_of(L'\\');
  if (last == std::wstring::npos || last < root) return;  // the last name lies in the root
  for (std::size_t slash = name_.find(L'\\', root); slash != std::wstring::npos && slash <= last;
       slash = name_.find(L'\\', slash + 1)) {
    if (slash == root || name_[slash - 1] == L'\\') continue;  // "\\" inside a path
    const std::wstring folder = name_.substr(0, slash);
    OwnedHandle held(HoldFolder(folder));
    if (!held) {
      error_ = GetLastError();
      if (error_ == ERROR_FILE_NOT_FOUND) error_ = ERROR_PATH_NOT_FOUND;
      held_.clear();
      return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(held.get(), &info)) error_ = GetLastError();
    else if (IsReparsePoint(info, folder)) error_ = ERROR_CANT_RESOLVE_FILENAME;
    else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) error_ = ERROR_DIRECTORY;
    if (error_ != ERROR_SUCCESS) {
      held_.clear();
      return;
    }
    held_.push_back(std::move(held));
  }
}

FileResult ConfinedPath::Failure() const { return Win32Failure(error_); }

DWORD ConfinedPath::LastNameError() const {
  if (error_ != ERROR_SUCCESS) return error_;
  const DWORD a = GetFileAttributesW(name_.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT)
             ? ERROR_CANT_RESOLVE_FILENAME
             : ERROR_SUCCESS;
}

OwnedHandle ConfinedPath::Open(DWORD access, DWORD share, DWORD disposition, DWORD flags,
                               DWORD& error, BY_HANDLE_FILE_INFORMATION* info) const {
  error = error_;
  if (error_ != ERROR_SUCCESS) return {};
  // Reading the entry's facts takes attribute access, which write access lacks.
  OwnedHandle h(CreateFileW(name_.c_str(), access | FILE_READ_ATTRIBUTES, share, nullptr, disposition,
                            flags | kAsItself, nullptr));
  if (!h) {
    error = GetLastError();
    return {};
  }
  BY_HANDLE_FILE_INFORMATION facts{};
  if (!GetFileInformationByHandle(h.get(), &facts)) {
    error = GetLastError();
    return {};
  }
  if (IsReparsePoint(facts, name_)) {
    error = ERROR_CANT_RESOLVE_FILENAME;
    return {};
  }
  if (info) *info = facts;
  error = ERROR_SUCCESS;
  return h;
}

bool SetAttributesOf(HANDLE h, DWORD attributes) {
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  // FILE_ATTRIBUTE_DIRECTORY is a fact, not something to set; 0 would mean "unchanged".
  attributes &= ~DWORD{FILE_ATTRIBUTE_DIRECTORY};
  basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool TrustedFolderOwner(PSID owner, PSID user) {
  if (!owner || !IsValidSid(owner)) return false;
  if (user && IsValidSid(user) && EqualSid(owner, user)) return true;
  return IsWellKnownSid(owner, WinBuiltinAdministratorsSid) != 0;
}

}  // namespace vel
