/*
 * Declares the Win32 implementation of the Platform interface, which DefaultPlatform hands out as
 * a plain Platform&. The class adds no data members of its own, so what one call leaves for a
 * later one travels through the caller: the descriptor from OpenForDownload goes on to
 * StartWriteback and CloseDownload, and a FolderHold or LockAttempt stays with whoever asked for
 * it. Text crosses the interface as std::string in both directions, so no Win32 type appears in
 * this header.
 */
#pragma once
// The Platform of a Windows desktop: the Win32 "W" calls with UTF-8 text inside the
// program. Paths it hands out are spelled with '/' (see PathRules.h); it accepts both
// separators. Message boxes go to the installed UiBackend, by default Win32's own.

#include "platform/Platform.h"

namespace vel {

class WindowsPlatform : public Platform {
 public:
  bool FileExists(const std::string& path) override;
  // windows.h defines DeleteFile, CopyFile and MessageBox as macros. In a source that includes it
  // first, the preprocessor renames these members, so Platform.h must be read in the same state or
  // override finds no function to match.
  bool DeleteFile(const std::string& path) override;
  bool CopyFile(const std::string& source, const std::string& target, bool failIfExists) override;
  void ForceDirectories(const std::string& path) override;
  std::uint64_t FileSize(const std::string& path) override;
  // An empty optional keeps "no mode to report" apart from a mode of 0.
  std::optional<std::uint32_t> FileMode(const std::string& path) override;
  bool SetFileMode(const std::string& path, std::uint32_t mode) override;
  std::uint32_t Umask() override;
  bool SyncFile(const std::string& path) override;
  bool SyncFileSystems(const std::vector<std::string>& paths) override;
  std::string ResolvePath(const std::string& path) override;

  EntryFacts Examine(const std::string& path) override;
  FileResult LinkFile(const std::string& existing, const std::string& link) override;
  FileResult MakeDirectory(const std::string& dir) override;
  FileResult CheckPrivateFolder(const std::string& dir) override;
  FolderHold HoldPrivateFolder(const std::string& dir) override;
  // The descriptor comes back through fd, because the return value is taken by the result; check
  // that before using fd.
  FileResult OpenForDownload(const std::string& path, int& fd) override;
  FileResult CloseDownload(int fd, const std::string& path) override;
  void StartWriteback(int fd) override;
  FileResult WriteNewFile(const std::string& path, const std::string& content) override;
  std::optional<std::string> ReadSmallFile(const std::string& path) override;
  FileResult RenameFile(const std::string& from, const std::string& to) override;
  FileResult RemoveFile(const std::string& path) override;
  FileResult RemoveEmptyDirectory(const std::string& dir) override;
  FileResult SyncDirectory(const std::string& dir) override;
  std::vector<std::string> ListDirectory(const std::string& dir) override;
  // Empty means the space is not known, which a caller must not treat as 0 bytes free.
  std::optional<std::uint64_t> FreeSpace(const std::string& path) override;
  LockAttempt LockFile(const std::string& path) override;
  std::string ErrorText(int error) override;
  void HoldTermination(bool hold) override;
  bool TerminationRequested() override;

  std::string TempDirectory() override;
  std::string CreateTempFile(const std::string& dir, const std::string& prefix) override;

  std::string OwnProgramFile() override;
  std::optional<FileVersion> ReadVersionResource(const std::string& path) override;
  std::optional<std::string> ReadRegistryString(const std::string& key,
                                                const std::string& valueName) override;
  bool IsAdmin() override;

  bool ShellOpen(const std::string& fileOrUrl) override;
  bool OpenUrl(const std::string& url) override;
  void Sleep(unsigned milliseconds) override;

  MsgResult MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                       MsgButtons buttons) override;
  void ShowMessage(const std::string& text) override;
  void SetClipboardText(const std::string& text) override;
};

// The process's one WindowsPlatform, used whenever no other platform is installed.
Platform& DefaultPlatform();

}  // namespace vel
