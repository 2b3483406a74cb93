#pragma once
// The Platform of the system this build is for, declared once. Its operations are
// implemented per system: posix/ (Linux: POSIX file operations, a registry export file
// in place of the Windows registry, ELF notes or PE resources as version information)
// and win32/ (the Win32 "W" calls with UTF-8 text inside the program; paths it hands out
// are spelled with '/', see PathRules.h, and it accepts both separators). The test
// double (fake/FakePlatform.h) extends it.

#include "platform/Platform.h"

namespace vel {

class NativePlatform : public Platform {
 public:
  bool FileExists(const std::string& path) override;
  FileResult DeleteFile(const std::string& path) override;
  FileResult ForceDirectories(const std::string& path) override;
  FileValue<std::uint64_t> FileSize(const std::string& path) override;
  FileValue<std::uint32_t> FileMode(const std::string& path) override;
  FileResult SetFileMode(const std::string& path, std::uint32_t mode) override;
  std::uint32_t Umask() override;
  FileResult SyncFile(const std::string& path) override;
  FileResult SyncFileSystems(const std::vector<std::string>& paths) override;
  std::string ResolvePath(const std::string& path) override;

  EntryFacts Examine(const std::string& path) override;
  FileResult LinkFile(const std::string& existing, const std::string& link) override;
  FileResult MakeSymbolicLink(const std::string& content, const std::string& path) override;
  FileValue<std::string> ReadSymbolicLink(const std::string& path) override;
  FileResult MakeDirectory(const std::string& dir) override;
  FileResult CheckPrivateFolder(const std::string& dir) override;
  FolderHold HoldPrivateFolder(const std::string& dir) override;
  FileResult OpenForDownload(const std::string& path, int& fd) override;
  FileValue<std::uint64_t> OpenForResume(const std::string& path, std::uint64_t keep,
                                         int& fd) override;
  FileResult CloseDownload(int fd, const std::string& path) override;
  void StartWriteback(int fd) override;
  FileMapping MapForReading(const std::string& path) override;
  FileResult ReadInPieces(const std::string& path,
                          const std::function<void(const char*, std::size_t)>& take) override;
  NewFileMapping MapNewFile(const std::string& path, std::uint64_t size) override;
  FileResult WriteNewFile(const std::string& path, const std::string& content) override;
  FileValue<std::string> ReadSmallFile(const std::string& path) override;
  FileResult RenameFile(const std::string& from, const std::string& to) override;
  FileResult RemoveFile(const std::string& path) override;
  FileResult RemoveEmptyDirectory(const std::string& dir) override;
  FileResult SyncDirectory(const std::string& dir) override;
  std::vector<std::string> ListDirectory(const std::string& dir) override;
  std::optional<std::uint64_t> FreeSpace(const std::string& path) override;
  LockAttempt LockFile(const std::string& path) override;
  std::string ErrorText(int error) override;
  void HoldTermination(bool hold) override;
  bool TerminationRequested() override;

  std::string TempDirectory() override;
  FileValue<std::string> CreateTempFile(const std::string& dir, const std::string& prefix) override;

  std::string OwnProgramFile() override;
  std::optional<FileVersion> ReadVersionResource(const std::string& path) override;
  std::optional<std::string> ReadRegistryString(const std::string& key,
                                                const std::string& valueName) override;
  bool IsAdmin() override;
  FileResult ProbeWritable(const std::string& dir) override;
  bool ElevationAvailable() override;
  FileResult RestartElevated(const std::vector<std::string>& args) override;

  bool ShellOpen(const std::string& fileOrUrl) override;
  bool OpenUrl(const std::string& url) override;
  void Sleep(unsigned milliseconds) override;
};

// The process's one NativePlatform, used whenever no other platform is installed.
Platform& DefaultPlatform();

}  // namespace vel
