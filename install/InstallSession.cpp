#include "install/InstallSession.h"

#include <cerrno>

#include "install/Journal.h"

namespace vel {

namespace {

const char kBusy[] =
    "Für diese Installation läuft bereits ein Update.\r"
    "Bitte warten Sie, bis es beendet ist, und starten Sie das Update dann erneut.";

}  // namespace

InstallSession::InstallSession(const std::string& programDir)
    : folder_(JournalFolder(programDir)) {
  Platform& os = platform();
  LockAttempt attempt = os.LockFile(LockFileIn(folder_));
  if (attempt.state == LockState::Busy) {
    state_ = State::Busy;
    return;
  }
  if (attempt.state == LockState::Unavailable) {
    const std::string folder = folder_.substr(0, folder_.size() - 1);
    if (const FileResult own = os.CheckPrivateFolder(folder); !own && own.error != ENOENT) {
      // A link or someone else's folder in place of ours: nothing in it is acted on.
      state_ = State::Unrecovered;
      recovery_.kind = RecoveryReport::Kind::Failed;
      recovery_.message = UnsafeFolderMessage(folder_, own.reason);
      return;
    }
    // Without the right to write here no run can change anything; an earlier run's
    // journal is then left to a start that has that right.
    if (os.Examine(JournalFile(folder_)).kind != EntryFacts::Kind::Missing) {
      state_ = State::Unrecovered;
      recovery_.kind = RecoveryReport::Kind::Failed;
      recovery_.message = "Das letzte Update wurde unterbrochen und konnte nicht rückgängig "
                          "gemacht werden: " + attempt.reason +
                          ".\rBitte starten Sie das Update mit Administratorrechten.";
    }
    return;
  }
  lock_ = std::move(attempt.lock);
  // From here on the folder is used as it was found private, whatever is renamed into
  // its place later.
  FolderHold held = os.HoldPrivateFolder(folder_.substr(0, folder_.size() - 1));
  if (!held.result) {
    state_ = State::Unrecovered;
    recovery_.kind = RecoveryReport::Kind::Failed;
    recovery_.message = UnsafeFolderMessage(folder_, held.result.reason);
    return;
  }
  folder_held_ = std::move(held.hold);
  os.HoldTermination(true);
  recovery_ = RecoverInstallation(programDir);
  os.HoldTermination(false);
  if (recovery_.kind == RecoveryReport::Kind::Failed) state_ = State::Unrecovered;
}

InstallSession::~InstallSession() {
  if (!lock_) return;
  lock_.reset();
  folder_held_.reset();
  platform().RemoveEmptyDirectory(folder_);
}

std::unique_ptr<InstallSession> StartInstallSession(const std::string& programDir) {
  auto session = std::make_unique<InstallSession>(programDir);
  Platform& os = platform();
  if (os.TerminationRequested()) return nullptr;  // asked to end during the recovery
  switch (session->state()) {
    case InstallSession::State::Busy:
      os.MessageBox(kBusy, "Auto Update", MsgIcon::Error, MsgButtons::Ok);
      return nullptr;
    case InstallSession::State::Unrecovered:
      os.MessageBox(session->recovery().message, "Auto Update", MsgIcon::Error, MsgButtons::Ok);
      return nullptr;
    case InstallSession::State::Ready:
      if (!session->recovery().message.empty())
        os.MessageBox(session->recovery().message, "Auto Update", MsgIcon::Information,
                      MsgButtons::Ok);
      return session;
  }
  return nullptr;
}

}  // namespace vel
