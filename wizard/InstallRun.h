#pragma once
// The installation run: download every file of the update, back up what it replaces,
// delete the old files, copy the new ones in, clean up; roll back on failure so the
// program directory ends either as it was or as the new release.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/UpdateTypes.h"
#include "wizard/AdminCheck.h"  // the wizard asks IsAdmin before it offers the run
#include "wizard/InstallHost.h"

namespace vel {

class InstallRun {
 public:
  // files: the engine's shared list, whose records receive TempFile and BackupFile;
  // programDir: the directory every target must lie in (at any depth).
  InstallRun(InstallHost& host, TUpdateFiles& files, std::string programDir);

  // The outcome shows in the log, the page and the buttons. Throws what it cannot
  // handle; once old files were deleted, only after it has rolled back.
  void InstallUpdate();
  // Downloads url into target (created or truncated). False, with a log line, when
  // the download did not complete; throws when target cannot be opened.
  bool DownloadFile(const std::string& url, const std::string& target);
  // Removes what this run installed, restores the backups, cleans up.
  void Rollback();
  void DeleteTempFiles();

 private:
  // What the run knows of one record beyond its four strings.
  struct Slot {
    std::string path;                      // the target as checked: resolved, inside the program
    std::optional<std::uint32_t> oldMode;  // permission bits of the replaced file
    bool installed = false;                // this run wrote (or began to write) the target
    bool keepBackup = false;               // the backup is the only copy left: never delete
  };

  bool BackupOldFiles();
  bool DeleteOldFiles();
  bool CopyNewFiles();
  bool MakeDirectories(const std::string& dir);
  bool Settle(std::size_t i);
  void RemoveInstalled();
  void RestoreBackups();
  void RollbackAfterError(const std::string& message);
  void EndFailed();
  Slot& SlotOf(std::size_t i);
  std::string Target(std::size_t i);

  InstallHost& host_;
  TUpdateFiles& files_;
  std::string programDir_;
  std::vector<Slot> slots_;
  std::vector<std::string> createdDirs_;  // in creation order, outermost first
  bool rollingBack_ = false;
};

// Size in bytes; 0 when it cannot be taken. Throws when the file cannot be opened.
std::uint64_t FileSizeOf(const std::string& name);

}  // namespace vel
