#include "install/InstallSession.h"

#include <cerrno>
#include <utility>

#include "install/Journal.h"
#include "platform/UserInterface.h"

namespace vel {

namespace {

const char kBusy[] =
    "Für diese Installation läuft bereits ein Update.\r"
    "Bitte warten Sie, bis es beendet ist, und starten Sie das Update dann erneut.";

SessionStart Stopped(SessionRefusal why, std::string reason) {
  SessionStart start;
  start.kind = why;
  start.reason = std::move(reason);
  return start;
}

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
    if (const FileResult own = os.CheckPrivateFolder(folder); !own && own.kind != ENOENT) {
      // A link or someone else's folder in place of ours: nothing in it is acted on.
      state_ = State::Unrecovered;
      recovery_.kind = RecoveryReport::Kind::Failed;
      recovery_.reason = UnsafeFolderMessage(folder_, own.reason);
      return;
    }
    // Without the right to write here no run can change anything; an earlier run's
    // journal is then left to a start that has that right.
    if (os.Examine(JournalFile(folder_)).kind != EntryFacts::Kind::Missing) {
      state_ = State::Unrecovered;
      recovery_.kind = RecoveryReport::Kind::Failed;
      recovery_.reason = "Das letzte Update wurde unterbrochen und konnte nicht rückgängig "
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
    recovery_.reason = UnsafeFolderMessage(folder_, held.result.reason);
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

SessionStart StartInstallSession(const std::string& programDir) {
  auto session = std::make_unique<InstallSession>(programDir);
  Platform& os = platform();
  // Asked to end during the recovery.
  if (os.TerminationRequested()) return Stopped(SessionRefusal::Ending, "Das Programm wird beendet");
  switch (session->state()) {
    case InstallSession::State::Busy:
      ui().MessageBox(kBusy, "Auto Update", MsgIcon::Error, MsgButtons::Ok);
      return Stopped(SessionRefusal::Busy, kBusy);
    case InstallSession::State::Unrecovered:
      ui().MessageBox(session->recovery().reason, "Auto Update", MsgIcon::Error, MsgButtons::Ok);
      return Stopped(SessionRefusal::Unrecovered, session->recovery().reason);
    case InstallSession::State::Ready:
      if (!session->recovery().reason.empty())
        ui().MessageBox(session->recovery().reason, "Auto Update", MsgIcon::Information,
                      MsgButtons::Ok);
      break;
  }
  SessionStart start;
  start.session = std::move(session);
  return start;
}

}  // namespace vel
