#pragma once
// The staging folders a run uses beside the journal's own: one at the top of each other
// file system below the program folder that holds a target (StagingFolderFor,
// InstallPaths.h), so that a download moves in and an old file moves aside by one rename
// on its own file system. Each is treated as the journal's folder is: made when missing,
// used only when it is this user's alone and no link, and held from then on, so a folder
// renamed in under its name later is not used. Everything in it is input: a run's
// journal names it only while that run lasts, and the recovery has finished with any
// journal before a run begins, so what an earlier run left there (but the partial
// downloads kept for the next run, Partials.h) is removed when the run opens it.
// Before a run makes one, the journal's folder lists it (StagingList), so that the
// start after a cut-off run finds it with or without a journal; the list goes once no
// folder on it is left.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "install/Journal.h"
#include "platform/Outcome.h"
#include "platform/Platform.h"

namespace vel {

class StagingFolders {
 public:
  enum class Fault {
    None,
    NotMade,  // the folder could not be made
    NotSafe   // someone else could change it, or it is a link
  };
  // Which folder failed (ending in '/'), and the system's reason.
  struct Problem : Outcome<Fault> {
    std::string folder;
  };

  StagingFolders() = default;
  ~StagingFolders() { Close(false); }
  StagingFolders(const StagingFolders&) = delete;
  StagingFolders& operator=(const StagingFolders&) = delete;

  // Makes, checks and holds the staging folders of journal's entries (each once), and
  // clears them of an earlier run's leftovers; lists them in journalFolder first. Stops
  // at the first that fails; the ones before it stay held.
  Problem Open(const Journal& journal, const std::string& journalFolder);
  // Whether each held folder is still this user's alone.
  Problem Check() const;
  // The held folders, each ending in '/'.
  const std::vector<std::string>& folders() const { return folders_; }
  // Lets the folders go; removeEmpty: and removes each that is empty (not while a
  // journal that names them stays for the next start).
  void Close(bool removeEmpty);

 private:
  std::vector<std::string> folders_;
  std::vector<std::unique_ptr<HeldFolder>> holds_;
  std::string journalFolder_;
};

// The file in the journal's folder that lists the other staging folders, one a line.
std::string StagingList(const std::string& journalFolder);
// The folders listed there that have the shape of a staging folder below the program
// folder prefix (ProgramPrefix); lines of any other shape are not acted on.
std::vector<std::string> ReadStagingList(const std::string& journalFolder,
                                         const std::string& prefix);
// The first listed folder that is there but not this user's alone: its name (ending in
// '/') and why; nothing in it may be acted on. "" and "" when there is none.
std::pair<std::string, std::string> UnsafeStagingFolder(const std::string& journalFolder,
                                                        const std::string& prefix);
// Removes from each listed folder what a run left there but partial downloads, then
// each folder that is empty, and the list once none is left. For a start that found
// the folders safe and has no journal (left) to undo.
void ClearStagingFolders(const std::string& journalFolder, const std::string& prefix);

}  // namespace vel
