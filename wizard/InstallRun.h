#pragma once
// The installation run: download every file of the update, back up what it replaces,
// delete the old files, copy the new ones in, clean up; roll back on failure so the
// program directory ends either as it was or as the new release.

#include <cstdint>
#include <string>

#include "engine/UpdateTypes.h"
#include "wizard/InstallHost.h"

namespace vel {

class InstallRun {
 public:
  // files: the engine's shared list; programDir: the directory every target must lie in.
  InstallRun(InstallHost& host, TUpdateFiles& files, std::string programDir);

  void InstallUpdate();
  bool DownloadFile(const std::string& url, const std::string& target);
  void Rollback();
  void DeleteTempFiles();

 private:
  InstallHost& host_;
  TUpdateFiles& files_;
  std::string programDir_;
};

// Size in bytes; 0 when it cannot be taken. Throws when the file cannot be opened.
std::uint64_t FileSizeOf(const std::string& name);

// True when the effective user counts as an administrator.
bool IsAdmin();

}  // namespace vel
