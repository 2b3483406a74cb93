#pragma once
// One installation, one run: the lock on the installation's journal folder, taken when
// `update` starts for it and held until the program ends, and the recovery of an earlier
// run that did not end, done under that lock before anything else.

#include <memory>
#include <string>

#include "install/Recovery.h"
#include "platform/Outcome.h"
#include "platform/Platform.h"

namespace vel {

class InstallSession {
 public:
  enum class State {
    Ready,       // the lock is held (or cannot be had where nothing can be written anyway)
    Busy,        // another process runs for this installation
    Unrecovered  // an earlier run could not be undone; nothing may go on
  };

  // Takes the lock of the installation in programDir and recovers an earlier run.
  explicit InstallSession(const std::string& programDir);
  // Releases the lock and removes the journal's folder when nothing else is in it.
  ~InstallSession();
  InstallSession(const InstallSession&) = delete;
  InstallSession& operator=(const InstallSession&) = delete;

  State state() const { return state_; }
  const RecoveryReport& recovery() const { return recovery_; }

 private:
  std::string folder_;
  std::unique_ptr<HeldLock> lock_;
  std::unique_ptr<HeldFolder> folder_held_;  // the run's folder, held open and private
  State state_ = State::Ready;
  RecoveryReport recovery_;
};

// Why the start of `update` for an installation must stop.
enum class SessionRefusal {
  None,
  Busy,         // another process runs for this installation
  Unrecovered,  // an earlier run could not be undone
  Ending        // the program was asked to end meanwhile
};

// The start's result: the session to hold, or why not (the reason is what the user was
// told, but for Ending).
struct SessionStart : Outcome<SessionRefusal> {
  std::unique_ptr<InstallSession> session;  // set exactly when the start succeeded
};

// The start of `update` for programDir, with the user told in German what it found:
// an earlier run recovered (information or error box) or another one under way (error
// box).
SessionStart StartInstallSession(const std::string& programDir);

}  // namespace vel
