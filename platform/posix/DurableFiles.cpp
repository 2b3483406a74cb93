// The file operations of an installation run on Linux: exclusive creation, renames that
// a crash cannot cut in half, flushes of content and of directory entries, free space.
// Every path is reached without following a symbolic link (NoFollowPath.h). Linux only:
// O_PATH and sync_file_range (LinuxOnly.h).

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/ErrorText.h"
#include "platform/NativePlatform.h"
#include "platform/posix/LinuxOnly.h"
#include "platform/posix/NoFollowPath.h"
#include "platform/posix/Termination.h"
#include "platform/posix/UniqueFd.h"

namespace vel {

namespace {

FileResult Failed(int error) { return FileResult::Failed(error, GermanErrorText(error)); }

FileResult FromCall(bool ok) { return ok ? FileResult{} : Failed(errno); }

// One call on the folder that holds path (reached without following a link) and on
// path's last name; its failure as the call left errno.
template <typename Call>
FileResult AtParent(const std::string& path, Call call) {
  const ParentFolder parent = OpenParentNoFollow(path);
  if (!parent.fd) return Failed(parent.error);
  return FromCall(call(parent.fd.get(), parent.name.c_str()));
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

FileResult NativePlatform::OpenForDownload(const std::string& path, int& fd) {
  fd = OpenNoFollow(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
  return FromCall(fd >= 0);
}

FileValue<std::uint64_t> NativePlatform::OpenForResume(const std::string& path,
                                                       std::uint64_t keep, int& fd) {
  using Held = FileValue<std::uint64_t>;
  const auto failed = [](int error) { return Held::Failed(error, GermanErrorText(error)); };
  fd = -1;
  // O_NONBLOCK: a pipe planted under the name must not hold the open until a writer comes.
  UniqueFd file(OpenNoFollow(path, O_RDWR | O_NONBLOCK));
  struct stat st {};
  if (!file || ::fstat(file.get(), &st) != 0) return failed(errno);
  if (!S_ISREG(st.st_mode)) return failed(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  // A second name could be anyone's file, reached through a hard link.
  if (st.st_nlink != 1) return failed(EMLINK);
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (size > keep) {
    if (::ftruncate(file.get(), static_cast<off_t>(keep)) != 0) return failed(errno);
    size = keep;
  }
  // Whatever the writer does with the position, what it writes goes to the end.
  if (::fcntl(file.get(), F_SETFL, O_APPEND) != 0) return failed(errno);
  fd = file.release();
  return Held::Of(size);
}

FileResult NativePlatform::CloseDownload(int fd, const std::string&) {
  // Written back from now on, while the next file downloads; the flush before the
  // installation then waits for little. A small file waits for that flush, which
  // writes all of them together: one write of its own costs more than it saves.
  constexpr off_t kOwnWriteback = 256 * 1024;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size >= kOwnWriteback) StartWritingBack(fd);
  return FromCall(::close(fd) == 0);
}

void NativePlatform::StartWriteback(int fd) { StartWritingBack(fd); }

FileResult NativePlatform::WriteNewFile(const std::string& path, const std::string& content) {
  UniqueFd fd(OpenNoFollow(path, O_WRONLY | O_CREAT | O_TRUNC, 0600));
  if (!fd) return Failed(errno);
  if (!WriteAll(fd.get(), content.data(), content.size())) return Failed(errno);
  return FromCall(fd.close());
}

FileValue<std::string> NativePlatform::ReadSmallFile(const std::string& path) {
  using Content = FileValue<std::string>;
  const auto failed = [](int error) { return Content::Failed(error, GermanErrorText(error)); };
  UniqueFd fd(OpenNoFollow(path, O_RDONLY | O_NONBLOCK));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) return failed(errno);
  // A pipe or a device planted under the name would never end.
  if (!S_ISREG(st.st_mode)) return failed(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return Content::Of(std::move(content));
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    content.append(buffer, static_cast<std::size_t>(n));
    if (content.size() > (64u << 20)) return failed(EFBIG);  // not a small file
  }
}

EntryFacts NativePlatform::Examine(const std::string& path) {
  EntryFacts facts;
  const ParentFolder parent = OpenParentNoFollow(path);
  struct stat st {};
  if (!parent.fd) {
    if (parent.error == ENOENT) return facts;
    facts.kind = EntryFacts::Kind::Unreachable;
    facts.reason = GermanErrorText(parent.error);
    return facts;
  }
  if (::fstatat(parent.fd.get(), parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return facts;
    facts.kind = EntryFacts::Kind::Unreachable;
    facts.reason = GermanErrorText(errno);
    return facts;
  }
  facts.kind = S_ISREG(st.st_mode)   ? EntryFacts::Kind::File
               : S_ISDIR(st.st_mode) ? EntryFacts::Kind::Directory
               : S_ISLNK(st.st_mode) ? EntryFacts::Kind::Link
                                     : EntryFacts::Kind::Other;
  facts.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  facts.links = static_cast<std::uint64_t>(st.st_nlink);
  facts.device = static_cast<std::uint64_t>(st.st_dev);
  facts.inode = static_cast<std::uint64_t>(st.st_ino);
  return facts;
}

FileResult NativePlatform::LinkFile(const std::string& existing, const std::string& link) {
  const ParentFolder from = OpenParentNoFollow(existing);
  if (!from.fd) return Failed(from.error);
  const ParentFolder to = OpenParentNoFollow(link);
  if (!to.fd) return Failed(to.error);
  struct stat st {};
  if (::fstatat(from.fd.get(), from.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Failed(errno);
  // linkat would give a link itself a second name; only regular files are backed up.
  if (!S_ISREG(st.st_mode)) return Failed(S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  if (::linkat(from.fd.get(), from.name.c_str(), to.fd.get(), to.name.c_str(), 0) == 0)
    return FileResult{};
  const int error = errno;
  FileResult failed = Failed(error);
  failed.unsupported = error == EPERM || error == EOPNOTSUPP || error == EMLINK;
  return failed;
}

FileResult NativePlatform::MakeSymbolicLink(const std::string& content, const std::string& path) {
  return AtParent(path, [&content](int at, const char* name) {
    return ::symlinkat(content.c_str(), at, name) == 0;
  });
}

FileValue<std::string> NativePlatform::ReadSymbolicLink(const std::string& path) {
  const ParentFolder parent = OpenParentNoFollow(path);
  if (!parent.fd) return FileValue<std::string>::Failed(parent.error, GermanErrorText(parent.error));
  std::string content(4096, '\0');
  const ssize_t n = ::readlinkat(parent.fd.get(), parent.name.c_str(), content.data(), content.size());
  if (n < 0 || static_cast<std::size_t>(n) >= content.size()) {
    const int error = n < 0 ? errno : ENAMETOOLONG;
    return FileValue<std::string>::Failed(error, GermanErrorText(error));
  }
  content.resize(static_cast<std::size_t>(n));
  return FileValue<std::string>::Of(std::move(content));
}

FileResult NativePlatform::MakeDirectory(const std::string& dir) {
  return AtParent(dir, [](int at, const char* name) { return ::mkdirat(at, name, 0755) == 0; });
}

namespace {

// The folder dir opened without following a link, if it is private; why not otherwise.
FileResult OpenPrivateFolder(NativePlatform& os, const std::string& dir, UniqueFd& fd) {
  const EntryFacts facts = os.Examine(dir);
  const auto refused = [](const std::string& reason) { return FileResult::Failed(EPERM, reason); };
  switch (facts.kind) {
    case EntryFacts::Kind::Directory: break;
    case EntryFacts::Kind::Missing: return Failed(ENOENT);
    case EntryFacts::Kind::Link: return refused("Der Ordner ist eine symbolische Verknüpfung");
    case EntryFacts::Kind::Unreachable:
      return refused("Der Weg zum Ordner führt über eine symbolische Verknüpfung");
    default: return refused("Der Name gehört keinem Ordner");
  }
  fd.reset(OpenNoFollow(dir, O_PATH | O_DIRECTORY));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) return Failed(errno);
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return refused("Der Ordner gehört einem anderen Benutzer (Benutzernummer " +
                   std::to_string(st.st_uid) + ")");
  if (st.st_mode & (S_IWGRP | S_IWOTH))
    return refused("Der Ordner kann auch von anderen Benutzern geändert werden");
  return FileResult{};
}

class HeldOpen : public HeldFolder {
 public:
  HeldOpen(const std::string& dir, UniqueFd fd) : fd_(std::move(fd)) { HoldFolderOpen(dir, fd_.get()); }
  ~HeldOpen() override { ReleaseFolder(fd_.get()); }

 private:
  UniqueFd fd_;
};

}  // namespace

FileResult NativePlatform::CheckPrivateFolder(const std::string& dir) {
  UniqueFd fd;
  return OpenPrivateFolder(*this, dir, fd);
}

FolderHold NativePlatform::HoldPrivateFolder(const std::string& dir) {
  FolderHold held;
  UniqueFd fd;
  held.result = OpenPrivateFolder(*this, dir, fd);
  if (held.result) held.hold = std::make_unique<HeldOpen>(dir, std::move(fd));
  return held;
}

FileResult NativePlatform::RenameFile(const std::string& from, const std::string& to) {
  const ParentFolder source = OpenParentNoFollow(from);
  if (!source.fd) return Failed(source.error);
  const ParentFolder target = OpenParentNoFollow(to);
  if (!target.fd) return Failed(target.error);
  return FromCall(::renameat(source.fd.get(), source.name.c_str(), target.fd.get(),
                             target.name.c_str()) == 0);
}

FileResult NativePlatform::RemoveFile(const std::string& path) {
  return AtParent(path, [](int at, const char* name) { return ::unlinkat(at, name, 0) == 0; });
}

FileResult NativePlatform::RemoveEmptyDirectory(const std::string& dir) {
  return AtParent(dir, [](int at, const char* name) { return ::unlinkat(at, name, AT_REMOVEDIR) == 0; });
}

FileResult NativePlatform::SyncDirectory(const std::string& dir) {
  UniqueFd fd(OpenNoFollow(dir, O_RDONLY | O_DIRECTORY));
  if (!fd) return Failed(errno);
  // Some file systems cannot flush a directory; its entries are then as durable as they
  // make them.
  return FromCall(::fsync(fd.get()) == 0 || errno == EINVAL);
}

std::vector<std::string> NativePlatform::ListDirectory(const std::string& dir) {
  std::vector<std::string> names;
  const int fd = OpenNoFollow(dir, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return names;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return names;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::uint64_t> NativePlatform::FreeSpace(const std::string& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

std::string NativePlatform::ErrorText(int error) { return GermanErrorText(error); }

void NativePlatform::HoldTermination(bool hold) { HoldTerminationSignals(hold); }

bool NativePlatform::TerminationRequested() { return TerminationSignalled(); }

}  // namespace vel
