// NativePlatform on Linux: files by path, temporary files, program information,
// launches. The installation's file operations are in DurableFiles.cpp, the lock in
// FileLock.cpp; calls only Linux has are marked "Linux only" (see LinuxOnly.h).
#include "platform/NativePlatform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/posix/AdminGroup.h"
#include "platform/posix/Elevation.h"
#include "platform/posix/NoFollowPath.h"
#include "platform/posix/ProcessLaunch.h"
#include "platform/formats/RegistryFile.h"
#include "platform/ErrorText.h"
#include "platform/UserInterface.h"
#include "platform/posix/LinuxOnly.h"
#include "platform/posix/UniqueFd.h"
#include "platform/posix/VersionResource.h"
#include "platform/WebAddress.h"
#include "platform/WritableProbe.h"

namespace fs = std::filesystem;

namespace vel {

namespace {

FileResult Failed(int error) { return FileResult::Failed(error, GermanErrorText(error)); }

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool NativePlatform::FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

FileResult NativePlatform::DeleteFile(const std::string& path) {
  // A name in a held folder is reached through it, as every other (HoldPrivateFolder).
  std::string name;
  const int held = HeldParent(path, name);
  const int done = held >= 0 ? unlinkat(held, name.c_str(), 0) : unlink(path.c_str());
  return done == 0 ? FileResult{} : Failed(errno);
}

FileResult NativePlatform::ForceDirectories(const std::string& path) {
  if (path.empty()) return FileResult::Failed(EINVAL, "Verzeichnis kann nicht erstellt werden");
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec || !fs::is_directory(path, ec))
    return FileResult::Failed(ec ? ec.value() : ENOTDIR,
                              "Verzeichnis '" + path + "' kann nicht erstellt werden");
  return {};
}

FileValue<std::uint64_t> NativePlatform::FileSize(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));  // a FIFO must not hang
  if (!fd) {
    const int error = errno;
    return FileValue<std::uint64_t>::Failed(
        error, "Datei " + path + " kann nicht geöffnet werden. " + std::strerror(error));
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) {
    const int error = errno;
    return FileValue<std::uint64_t>::Failed(
        error, "Größe der Datei " + path + " unbekannt. " + std::strerror(error));
  }
  return FileValue<std::uint64_t>::Of(static_cast<std::uint64_t>(st.st_size));
}

FileValue<std::uint32_t> NativePlatform::FileMode(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    const int error = errno;
    return FileValue<std::uint32_t>::Failed(error, GermanErrorText(error));
  }
  return FileValue<std::uint32_t>::Of(static_cast<std::uint32_t>(st.st_mode & 07777));
}

FileResult NativePlatform::SetFileMode(const std::string& path, std::uint32_t mode) {
  // Opened without following a link; what else could stand under a staged file's name
  // in the run's own folder is only ever ours.
  UniqueFd fd(OpenNoFollow(path, O_RDONLY | O_NONBLOCK));
  if (!fd || fchmod(fd.get(), static_cast<mode_t>(mode & 07777)) != 0) return Failed(errno);
  return {};
}

std::uint32_t NativePlatform::Umask() {
  if (auto mask = UmaskFromProc()) return *mask;  // Linux only
  // Without /proc the only way to read it is to set it and set it back.
  const mode_t mask = umask(022);
  umask(mask);
  return static_cast<std::uint32_t>(mask);
}

FileResult NativePlatform::SyncFile(const std::string& path) {
  UniqueFd file(OpenNoFollow(path, O_RDONLY | O_NONBLOCK));
  if (!file || fsync(file.get()) != 0) return Failed(errno);
  UniqueFd dir(OpenNoFollow(DirectoryOf(path), O_RDONLY | O_DIRECTORY));
  if (!dir) return Failed(errno);
  // Some file systems cannot sync a directory; the entry is as durable as they make it.
  if (fsync(dir.get()) != 0 && errno != EINVAL) return Failed(errno);
  return {};
}

FileResult NativePlatform::SyncFileSystems(const std::vector<std::string>& paths) {
  // One flush per device: a flush per file would cost a device cache flush each.
  std::vector<dev_t> done;
  for (const std::string& path : paths) {
    UniqueFd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!file || fstat(file.get(), &st) != 0) return Failed(errno);
    if (std::find(done.begin(), done.end(), st.st_dev) != done.end()) continue;
    if (FlushFileSystem(file.get()) != 0) return Failed(errno);  // Linux only
    done.push_back(st.st_dev);
  }
  return {};
}

std::string NativePlatform::ResolvePath(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return path;
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal().string() : resolved.string();
}

std::string NativePlatform::TempDirectory() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = env && *env ? env : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

FileValue<std::string> NativePlatform::CreateTempFile(const std::string& dir,
                                                      const std::string& prefix) {
  std::string base = dir;
  if (!base.empty() && base.back() != '/') base += '/';
  std::string name = base + prefix + "XXXXXX.tmp";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  UniqueFd fd(mkostemps(buffer.data(), 4, O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    return FileValue<std::string>::Failed(error, GermanErrorText(error));
  }
  return FileValue<std::string>::Of(std::string(buffer.data()));
}

std::string NativePlatform::OwnProgramFile() { return OwnExecutablePath(); }  // Linux only

std::optional<FileVersion> NativePlatform::ReadVersionResource(const std::string& path) {
  return ReadFileVersionInfo(path);
}

std::optional<std::string> NativePlatform::ReadRegistryString(const std::string& key,
                                                             const std::string& valueName) {
  return ReadRegistryFileString(RegistryFilePath(), key, valueName);
}

bool NativePlatform::IsAdmin() { return ProcessIsAdministrator(); }

FileResult NativePlatform::ProbeWritable(const std::string& dir) {
  return ProbeFolderWritable(*this, dir);
}

bool NativePlatform::ElevationAvailable() {
  return CanElevate(CurrentElevationTool(), OwnProgramFile(), ProcessEnvironment());
}

FileResult NativePlatform::RestartElevated(const std::vector<std::string>& args) {
  return StartElevated(CurrentElevationTool(), OwnProgramFile(), args);
}

bool NativePlatform::ShellOpen(const std::string& fileOrUrl) { return OpenWithDesktop(fileOrUrl); }

bool NativePlatform::OpenUrl(const std::string& url) {
  return IsWebAddress(url) && OpenUrlWithDesktop(url);
}

void NativePlatform::Sleep(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

Platform& DefaultPlatform() {
  static NativePlatform platform;
  return platform;
}

// Without a display there is nothing but standard error; the wizard installs its Qt
// interface when it starts.
UserInterface& DefaultUserInterface() { return ConsoleUi(); }

}  // namespace vel
