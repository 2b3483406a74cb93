/*
 * Serves the platform calls by path with POSIX and std::filesystem, and hands desktop launches,
 * registry and version reads to helpers. Calls that change or sync one file go through
 * OpenNoFollow or a held folder, while plain queries use stat or open and so follow links.
 * Failures come back as false, an empty value or nullopt, except that ForceDirectories and
 * FileSize throw. Dialogs and the clipboard go to whichever backend SetUiBackend installed last,
 * or to the console without one.
 */
#include "platform/posix/LinuxPlatform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/posix/AdminGroup.h"
#include "platform/posix/FileCopy.h"
#include "platform/posix/NoFollowPath.h"
#include "platform/posix/ProcessLaunch.h"
#include "platform/formats/RegistryFile.h"
#include "platform/UiBackend.h"
#include "platform/posix/UniqueFd.h"
#include "platform/posix/VersionResource.h"
#include "platform/WebAddress.h"

namespace fs = std::filesystem;

namespace vel {

namespace {

// Not owned: the installed backend must outlive its use here. Null selects the console, so
// SetUiBackend(nullptr) switches back to it.
UiBackend* g_ui = nullptr;

UiBackend& Ui() { return g_ui ? *g_ui : ConsoleUi(); }

// "/a/b" gives "/a", "/a" gives "/" and "a" gives ".", so the result can always be opened as a
// folder.
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<std::uint32_t> UmaskFromProc() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    char* end = nullptr;
    // Skips the six characters of "Umask:"; strtoul passes over the blank after them and reads
    // octal, so "0022" becomes 18. If no digit follows, end stays at digits and the caller falls
    // back to umask().
    const char* digits = line.c_str() + 6;
    unsigned long value = std::strtoul(digits, &end, 8);
    if (end == digits) return std::nullopt;
    return static_cast<std::uint32_t>(value & 0777);
  }
  return std::nullopt;
}

}  // namespace

void SetUiBackend(UiBackend* backend) { g_ui = backend; }

bool LinuxPlatform::FileExists(const std::string& path) {
  struct stat st {};
  // stat follows links, so a dangling link counts as missing. Anything that is not a folder counts
  // as a file, a FIFO or device included.
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool LinuxPlatform::DeleteFile(const std::string& path) {
  // A name in a held folder is reached through it, as every other (HoldPrivateFolder).
  std::string name;
  if (const int held = HeldParent(path, name); held >= 0) return unlinkat(held, name.c_str(), 0) == 0;
  return unlink(path.c_str()) == 0;
}

bool LinuxPlatform::CopyFile(const std::string& source, const std::string& target,
                             bool failIfExists) {
  return CopyFileContents(source, target, failIfExists);
}

void LinuxPlatform::ForceDirectories(const std::string& path) {
  if (path.empty()) throw std::runtime_error("Verzeichnis kann nicht erstellt werden");
  std::error_code ec;
  fs::create_directories(path, ec);
  // Asks again because success must mean that a folder stands there, whether it was just made or
  // existed before.
  if (ec || !fs::is_directory(path, ec))
    throw std::runtime_error("Verzeichnis '" + path + "' kann nicht erstellt werden");
}

std::uint64_t LinuxPlatform::FileSize(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));  // a FIFO must not hang
  if (!fd)
    throw std::runtime_error("Datei " + path + " kann nicht geöffnet werden. " +
                             std::strerror(errno));
  struct stat st {};
  if (fstat(fd.get(), &st) != 0)
    throw std::runtime_error("Größe der Datei " + path + " unbekannt. " + std::strerror(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::uint32_t> LinuxPlatform::FileMode(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  // Drops the file type and keeps the permissions with the set-ID and sticky bits: 0100755 becomes
  // 0755.
  return static_cast<std::uint32_t>(st.st_mode & 07777);
}

bool LinuxPlatform::SetFileMode(const std::string& path, std::uint32_t mode) {
  // Opened without following a link; what else could stand under a staged file's name
  // in the run's own folder is only ever ours.
  UniqueFd fd(OpenNoFollow(path, O_RDONLY | O_NONBLOCK));
  return fd && fchmod(fd.get(), static_cast<mode_t>(mode & 07777)) == 0;
}

std::uint32_t LinuxPlatform::Umask() {
  if (auto mask = UmaskFromProc()) return *mask;
  // Without /proc the only way to read it is to set it and set it back.
  const mode_t mask = umask(022);
  umask(mask);
  return static_cast<std::uint32_t>(mask);
}

bool LinuxPlatform::SyncFile(const std::string& path) {
  UniqueFd file(OpenNoFollow(path, O_RDONLY | O_NONBLOCK));
  // Contents first, then the folder that names the file: after a power loss a synced entry must
  // not lead to unsynced data.
  if (!file || fsync(file.get()) != 0) return false;
  UniqueFd dir(OpenNoFollow(DirectoryOf(path), O_RDONLY | O_DIRECTORY));
  if (!dir) return false;
  // Some file systems cannot sync a directory; the entry is as durable as they make it.
  return fsync(dir.get()) == 0 || errno == EINVAL;
}

bool LinuxPlatform::SyncFileSystems(const std::vector<std::string>& paths) {
  // One syncfs per device: a flush per file would cost a device cache flush each.
  std::vector<dev_t> done;
  for (const std::string& path : paths) {
    UniqueFd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    // Each path is opened even when its device is already flushed, so one that cannot be opened
    // fails the whole call. An empty list succeeds.
    if (!file || fstat(file.get(), &st) != 0) return false;
    // Three paths on devices 1, 1 and 2 cost two flushes. The device is noted only after its flush
    // succeeded.
    if (std::find(done.begin(), done.end(), st.st_dev) != done.end()) continue;
    if (syncfs(file.get()) != 0) return false;
    done.push_back(st.st_dev);
  }
  return true;
}

std::string LinuxPlatform::ResolvePath(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return path;
  // Resolves links in the part that exists and tidies the rest by text, so path need not exist
  // yet. If that fails, the absolute path is cleaned by text alone, with links left in.
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal().string() : resolved.string();
}

std::string LinuxPlatform::TempDirectory() {
  const char* env = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; this also keeps dir non-empty for back() below.
  std::string dir = env && *env ? env : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::string LinuxPlatform::CreateTempFile(const std::string& dir, const std::string& prefix) {
  std::string base = dir;
  if (!base.empty() && base.back() != '/') base += '/';
  std::string name = base + prefix + "XXXXXX.tmp";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  // The 4 is the length of ".tmp", which tells mkostemps where the six X end; change both
  // together. It writes the chosen name into buffer, hence the writable, null-terminated copy.
  // Only the descriptor is closed on return: the empty file stays and belongs to the caller.
  UniqueFd fd(mkostemps(buffer.data(), 4, O_CLOEXEC));
  if (!fd) return "";
  return std::string(buffer.data());
}

std::string LinuxPlatform::OwnProgramFile() {
  std::error_code ec;
  // The link's target is the program's path; a failure gives "", which callers must expect.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

std::optional<FileVersion> LinuxPlatform::ReadVersionResource(const std::string& path) {
  return ReadFileVersionInfo(path);
}

std::optional<std::string> LinuxPlatform::ReadRegistryString(const std::string& key,
                                                             const std::string& valueName) {
  return ReadRegistryFileString(RegistryFilePath(), key, valueName);
}

bool LinuxPlatform::IsAdmin() { return ProcessIsAdministrator(); }

bool LinuxPlatform::ShellOpen(const std::string& fileOrUrl) { return OpenWithDesktop(fileOrUrl); }

bool LinuxPlatform::OpenUrl(const std::string& url) {
  // The check comes first, so anything but a web address returns false without starting a program.
  return IsWebAddress(url) && OpenUrlWithDesktop(url);
}

void LinuxPlatform::Sleep(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

MsgResult LinuxPlatform::MessageBox(const std::string& text, const std::string& caption,
                                    MsgIcon icon, MsgButtons buttons) {
  return Ui().MessageBox(text, caption, icon, buttons);
}

void LinuxPlatform::ShowMessage(const std::string& text) {
  Ui().ShowMessage(text, ApplicationTitle(OwnProgramFile()));
}

void LinuxPlatform::SetClipboardText(const std::string& text) { Ui().SetClipboardText(text); }

Platform& DefaultPlatform() {
  // Built on the first call and shared by all callers afterwards; the language makes that first
  // construction thread-safe.
  static LinuxPlatform platform;
  return platform;
}

}  // namespace vel
