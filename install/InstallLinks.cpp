// The installation run's part for entries that are symbolic links: each is made in the
// staging folder before anything is downloaded, so that a system or file system that
// cannot make one refuses the update while nothing has changed; from there it takes the
// files' way (journal, old entry aside, one rename over the target, undo).

#include <string>

#include "install/InstallRun.h"
#include "platform/PathRules.h"
#include "platform/Platform.h"

namespace vel {

InstallRun::PhaseOutcome InstallRun::StageLinks() {
  Platform& os = platform();
  for (std::size_t i = 0; i < files_.size(); ++i) {
    rUpdateFiles& file = files_[i];
    if (file.LinkContent.empty()) continue;
    JournalEntry& entry = journal_.entries[i];
    entry.link = true;
    if (Unchanged(i)) continue;
    CheckInterrupt();
    const std::string staged = StagedFor(entry, folder_);
    // What a cut-off run left under the name is its own link, never followed.
    if (os.Examine(staged).kind == EntryFacts::Kind::Link) os.RemoveFile(staged);
    if (const FileResult made = os.MakeSymbolicLink(file.LinkContent, staged); !made) {
      Fail("Update fehlgeschlagen. Konnte Verknüpfung " + UserPath(file.FileName) + " -> " +
               file.LinkContent + " nicht anlegen.",
           made.reason);
      return {false, false};
    }
    file.TempFile = staged;
  }
  return {};
}

}  // namespace vel
