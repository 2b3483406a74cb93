#include "wizard/InstallRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#include "engine/HttpClient.h"
#include "engine/TUpdate.h"
#include "platform/Platform.h"
#include "wizard/InstallMode.h"
#include "wizard/InstallPaths.h"

namespace vel {

namespace {

const char kFailedLine[] =
    "Leider ist während dem Update ein Fehler aufgetreten. Das Update konnte NICHT "
    "durchgeführt werden.";

std::string NewTempFile() {
  std::string name = TUpdate().GetTempFile("vel");
  if (name.empty())
    throw std::runtime_error("Temporäre Datei kann nicht erstellt werden: " +
                             platform().TempDirectory());
  return name;
}

std::string DownloadError(const HttpResult& r) {
  if (!r.error.empty()) return r.error;
  if (r.redirectLimit) return "Zu viele Weiterleitungen";
  return "Die Übertragung ist unvollständig";
}

std::string MessageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unbekannter Fehler";
  }
}

// Closes the descriptor on every path; Close() reports a late write error.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int get() const { return fd_; }
  bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

}  // namespace

std::uint64_t FileSizeOf(const std::string& name) { return platform().FileSize(name); }

InstallRun::InstallRun(InstallHost& host, TUpdateFiles& files, std::string programDir)
    : host_(host), files_(files), programDir_(std::move(programDir)) {}

InstallRun::Slot& InstallRun::SlotOf(std::size_t i) {
  if (slots_.size() < files_.size()) slots_.resize(files_.size());
  return slots_[i];
}

// The logs name FileName as listed; the file system is given the checked path, so what
// is touched is exactly what was found to lie inside the program directory.
std::string InstallRun::Target(std::size_t i) {
  const Slot& slot = SlotOf(i);
  return slot.path.empty() ? files_[i].FileName : slot.path;
}

void InstallRun::InstallUpdate() {
  slots_.assign(files_.size(), Slot{});
  createdDirs_.clear();
  rollingBack_ = false;

  // Nothing to install is no success either.
  if (files_.empty()) {
    host_.AddLog("Es sind keine Dateien zum Download verfügbar.");
    host_.SetNextCaption("Beenden");
    host_.SetNextEnabled(true);
    return;
  }

  // One bad target refuses the whole update before anything is fetched or touched.
  CheckedTargets targets = CheckTargets(files_, programDir_);
  if (!targets.refusals.empty()) {
    for (const std::string& line : targets.refusals) host_.AddLog(line);
    EndFailed();
    return;
  }
  for (std::size_t i = 0; i < files_.size(); ++i) slots_[i].path = std::move(targets.paths[i]);

  for (rUpdateFiles& file : files_) {
    const std::string temp = NewTempFile();
    if (!DownloadFile(file.URL, temp)) {
      platform().DeleteFile(temp);
      Rollback();
      return;
    }
    file.TempFile = temp;
  }

  if (!BackupOldFiles()) return;

  // From the first deletion on, an error must not leave a half-replaced installation.
  try {
    if (!DeleteOldFiles() || !CopyNewFiles()) return;
  } catch (...) {
    RollbackAfterError(MessageOf(std::current_exception()));
    throw;
  }

  DeleteTempFiles();
  platform().Sleep(2000);
  host_.SetCopyLogVisible(false);
  host_.SetNextEnabled(true);
  host_.ShowPage("updateFinished");
  host_.SetNextCaption("Beenden");
}

bool InstallRun::DownloadFile(const std::string& url, const std::string& target) {
  host_.AddLog("Beginne Download von " + url);
  // Truncated only when not empty: the target is normally the empty file GetTempFile just
  // made, and on ext4 any truncation arms the flush-on-close meant for replaced files, which
  // would write the whole download to disk at close and make its deletion wait for that.
  OpenFile file(::open(target.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  struct stat st {};
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0 ||
      (st.st_size != 0 && ::ftruncate(file.get(), 0) != 0))
    throw std::runtime_error("Datei " + target + " kann nicht erstellt werden. " +
                             std::strerror(errno));
  HttpResult result = host_.Http().Download(url, file.get());
  if (result.ok && !file.Close()) {
    result.ok = false;
    result.error =
        std::string("Datei ") + target + " kann nicht geschrieben werden. " + std::strerror(errno);
  }
  if (!result.ok) {
    host_.AddLog("Fehler beim Download der Datei " + url +
                 " aufgetreten: " + DownloadError(result));
    return false;
  }
  return true;
}

bool InstallRun::BackupOldFiles() {
  host_.AddLog("Alte Programmdateien sichern (für eventuelles Rollback).");
  for (std::size_t i = 0; i < files_.size(); ++i) {
    rUpdateFiles& file = files_[i];
    const std::string target = Target(i);
    if (!platform().FileExists(target)) continue;
    const std::string backup = NewTempFile();
    // Without its permission bits the old file could not be put back as it was.
    const std::optional<std::uint32_t> mode = platform().FileMode(target);
    const bool copied = platform().CopyFile(target, backup, false);
    if (!copied || !mode || FileSizeOf(target) != FileSizeOf(backup)) {
      host_.AddLog("Update fehlgeschlagen. Konnte Datei " + file.FileName +
                   " nicht für Rollback sichern.");
      return false;
    }
    SlotOf(i).oldMode = mode;
    file.BackupFile = backup;
  }
  return true;
}

bool InstallRun::DeleteOldFiles() {
  host_.AddLog("Lösche alte Programmdateien.");
  for (std::size_t i = 0; i < files_.size(); ++i) {
    rUpdateFiles& file = files_[i];
    platform().DeleteFile(Target(i));
    if (!platform().FileExists(Target(i))) continue;
    host_.AddLog("Update fehlgeschlagen. Konnte Datei " + file.FileName + " nicht löschen");
    // The old file is still in place, so its backup must not be copied over anything.
    if (platform().FileExists(file.BackupFile)) {
      platform().DeleteFile(file.BackupFile);
      file.BackupFile.clear();
    }
    Rollback();
    return false;
  }
  return true;
}

bool InstallRun::CopyNewFiles() {
  host_.AddLog("Kopiere neue Programmdateien.");
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const rUpdateFiles& file = files_[i];
    const std::string dir = DirectoryPart(Target(i));
    if (!MakeDirectories(dir)) {
      host_.AddLog("Update fehlgeschlagen. Konnte Verzeichnis " + DirectoryPart(file.FileName) +
                   " nicht erstellen");
      Rollback();
      return false;
    }
    host_.AddLog("Installiere " + file.FileName);
    SlotOf(i).installed = true;
    platform().CopyFile(file.TempFile, Target(i), true);
    if (!Settle(i)) {
      host_.AddLog("Update fehlgeschlagen. Konnte Datei " + file.FileName + " nicht installieren");
      Rollback();
      return false;
    }
  }
  // The backups go next: from then on a power cut must find the new files on disk.
  std::vector<std::string> targets;
  for (std::size_t i = 0; i < files_.size(); ++i) targets.push_back(Target(i));
  if (!platform().SyncFileSystems(targets)) {
    host_.AddLog("Update fehlgeschlagen. Die neuen Programmdateien konnten nicht dauerhaft "
                 "gespeichert werden");
    Rollback();
    return false;
  }
  return true;
}

bool InstallRun::MakeDirectories(const std::string& dir) {
  std::vector<std::string> missing = MissingDirectories(dir);
  // Remembered before creating, so a half-made chain is removed again as well.
  createdDirs_.insert(createdDirs_.end(), missing.rbegin(), missing.rend());
  if (missing.empty()) return true;
  try {
    platform().ForceDirectories(dir);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// The copied file is complete and carries its final permission bits. It is not forced to
// disk file by file (one fsync per file made 2,000 small files several times slower than
// cp); the whole copy phase is made durable at once before any backup is deleted.
bool InstallRun::Settle(std::size_t i) {
  const rUpdateFiles& file = files_[i];
  const std::string target = Target(i);
  if (!platform().FileExists(target)) return false;
  if (FileSizeOf(target) != FileSizeOf(file.TempFile)) return false;
  const std::optional<std::uint32_t> oldMode = SlotOf(i).oldMode;
  const std::uint32_t mode = oldMode ? *oldMode : NewFileMode(file.TempFile, platform().Umask());
  return platform().SetFileMode(target, mode);
}

void InstallRun::Rollback() {
  rollingBack_ = true;
  host_.AddLog("Starte Rollback ...");
  RemoveInstalled();
  RestoreBackups();
  for (auto dir = createdDirs_.rbegin(); dir != createdDirs_.rend(); ++dir)
    if (RemoveEmptyDirectory(*dir)) host_.AddLog("Entferne Verzeichnis " + *dir);
  createdDirs_.clear();
  DeleteTempFiles();
  EndFailed();
}

void InstallRun::RemoveInstalled() {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    Slot& slot = SlotOf(i);
    const std::string target = Target(i);
    if (!slot.installed || !platform().FileExists(target)) continue;
    host_.AddLog("Entferne " + files_[i].FileName);
    platform().DeleteFile(target);
    slot.installed = false;
    if (!platform().FileExists(target)) continue;
    host_.AddLog("Konnte Datei " + files_[i].FileName + " nicht entfernen");
    slot.keepBackup = true;
  }
}

void InstallRun::RestoreBackups() {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const rUpdateFiles& file = files_[i];
    if (file.BackupFile.empty()) continue;
    Slot& slot = SlotOf(i);
    const std::string target = Target(i);
    host_.AddLog("Wiederherstellung von " + file.FileName);
    // Fail-if-exists: a target still in place was never deleted and stays as it is;
    // unless it is a new file that could not be removed, then the old one is not back.
    bool restored = !slot.keepBackup && platform().FileExists(target);
    if (platform().CopyFile(file.BackupFile, target, true)) {
      const std::uint32_t mode =
          slot.oldMode ? *slot.oldMode : NewFileMode(file.BackupFile, platform().Umask());
      try {
        restored = FileSizeOf(target) == FileSizeOf(file.BackupFile) &&
                   platform().SetFileMode(target, mode) && platform().SyncFile(target);
      } catch (const std::exception&) {
        restored = false;
      }
    }
    if (!restored) {
      host_.AddLog("Wiederherstellung von " + file.FileName +
                   " fehlgeschlagen. Die Sicherung bleibt erhalten: " + file.BackupFile);
      slot.keepBackup = true;
    }
  }
}

void InstallRun::RollbackAfterError(const std::string& message) {
  try {
    // An error out of a rollback already under way is not answered by another one.
    if (rollingBack_) {
      host_.AddLog("Rollback abgebrochen: " + message);
      return;
    }
    host_.AddLog("Update fehlgeschlagen. Fehler: " + message);
    Rollback();
  } catch (...) {
    // The first error is the one the user must see; this one only goes to the log.
    try {
      host_.AddLog("Rollback abgebrochen: " + MessageOf(std::current_exception()));
    } catch (...) {
    }
  }
}

void InstallRun::EndFailed() {
  host_.AddLog(kFailedLine);
  host_.SetNextCaption("Beenden");
  host_.SetNextEnabled(true);
}

void InstallRun::DeleteTempFiles() {
  host_.AddLog("Lösche temporäre Dateien");
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const rUpdateFiles& file = files_[i];
    if (platform().FileExists(file.TempFile)) {
      host_.AddLog("Lösche " + file.TempFile);
      platform().DeleteFile(file.TempFile);
    }
    if (!SlotOf(i).keepBackup && platform().FileExists(file.BackupFile)) {
      host_.AddLog("Lösche " + file.BackupFile);
      platform().DeleteFile(file.BackupFile);
    }
  }
}

}  // namespace vel
