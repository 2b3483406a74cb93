/*
 * Keeps the folders a run uses on other file systems findable through a list file in the journal's
 * folder, one folder a line. StagingFolders::Open writes that list before it makes a folder, then
 * takes a hold on each folder and empties it; Check repeats the privacy test, and Close lets go
 * and shortens the list. The free functions serve a later start, which knows nothing but the list:
 * UnsafeStagingFolder has to pass before ClearStagingFolders deletes anything. The list is input,
 * so that start acts only on lines that pass StagingShape. A folder leaves the list once it is
 * gone from disk.
 */
#include "install/StagingFolders.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "install/InstallPaths.h"
#include "install/Partials.h"
#include "platform/PathRules.h"

namespace vel {

namespace {

// Cuts the last character whatever it is, so folder has to end in '/': "/a/b/" gives "/a/b".
std::string WithoutSlash(const std::string& folder) { return folder.substr(0, folder.size() - 1); }

StagingFolders::Problem Failed(StagingFolders::Fault fault, const std::string& folder,
                               std::string reason) {
  StagingFolders::Problem problem;
  problem.kind = fault;
  problem.reason = std::move(reason);
  problem.folder = folder;
  return problem;
}

// A folder of the journal folder's name in a folder below the program folder.
bool StagingShape(const std::string& folder, const std::string& prefix) {
  // The slashes on both sides make the comparison cover a whole path component, so a folder whose
  // name merely ends the same way does not fit. The size test keeps the subtraction below from
  // wrapping and leaves at least one character in front.
  const std::string name = std::string("/") + kJournalFolderName + "/";
  if (folder.size() <= name.size() || folder.find('\n') != std::string::npos ||
      PathKey(folder.substr(folder.size() - name.size())) != PathKey(name))
    return false;
  return InsideProgram(folder.substr(0, folder.size() - name.size()), prefix);
}

// The lines as they stand, unchecked. A list that is missing or cannot be read gives none.
std::vector<std::string> ReadLines(const std::string& journalFolder) {
  std::vector<std::string> lines;
  const FileValue<std::string> text = platform().ReadSmallFile(StagingList(journalFolder));
  if (!text) return lines;
  std::istringstream in(text.value);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Replaces the list by folders (removes it when there are none), durably: a folder made
// after the list names it is never lost by a cut.
FileResult WriteList(const std::string& journalFolder, const std::vector<std::string>& folders) {
  Platform& os = platform();
  const std::string list = StagingList(journalFolder);
  if (folders.empty()) {
    if (os.Examine(list).kind == EntryFacts::Kind::Missing) return {};
    if (FileResult r = os.RemoveFile(list); !r) return r;
    return os.SyncDirectory(journalFolder);
  }
  std::string text;
  for (const std::string& folder : folders) text += folder + "\n";
  // The order carries the promise: the text is on disk before the rename gives it the list's name,
  // and syncing the directory makes the rename itself last. A cut leaves the old list or the new
  // one, never half of one.
  const std::string beside = list + ".tmp";
  if (FileResult r = os.WriteNewFile(beside, text); !r) return r;
  if (FileResult r = os.SyncFile(beside); !r) return r;
  if (FileResult r = os.RenameFile(beside, list); !r) return r;
  return os.SyncDirectory(journalFolder);
}

// What is left of the listed folders and of more.
std::vector<std::string> StillThere(std::vector<std::string> folders,
                                    const std::vector<std::string>& more) {
  // With A and B listed, B and C in more, and A gone from disk, B and C are left.
  for (const std::string& folder : more)
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  folders.erase(std::remove_if(folders.begin(), folders.end(),
                               [](const std::string& f) {
                                 return platform().Examine(WithoutSlash(f)).kind ==
                                        EntryFacts::Kind::Missing;
                               }),
                folders.end());
  return folders;
}

// Everything in folder but partial downloads.
void RemoveLeftovers(const std::string& folder) {
  for (const std::string& name : platform().ListDirectory(folder))
    if (PartialHash(name).empty()) platform().RemoveFile(folder + name);
}

}  // namespace

std::string StagingList(const std::string& journalFolder) { return journalFolder + "staging"; }

std::vector<std::string> ReadStagingList(const std::string& journalFolder,
                                         const std::string& prefix) {
  std::vector<std::string> folders;
  for (const std::string& line : ReadLines(journalFolder))
    if (StagingShape(line, prefix)) folders.push_back(line);
  return folders;
}

std::pair<std::string, std::string> UnsafeStagingFolder(const std::string& journalFolder,
                                                        const std::string& prefix) {
  Platform& os = platform();
  for (const std::string& folder : ReadStagingList(journalFolder, prefix)) {
    if (os.Examine(WithoutSlash(folder)).kind == EntryFacts::Kind::Missing) continue;
    if (const FileResult own = os.CheckPrivateFolder(WithoutSlash(folder)); !own)
      return {folder, own.reason};
  }
  return {"", ""};
}

void ClearStagingFolders(const std::string& journalFolder, const std::string& prefix) {
  const std::vector<std::string> listed = ReadStagingList(journalFolder, prefix);
  // A list whose lines all have a wrong shape still goes on from here: nothing is cleared, and
  // WriteList removes the file.
  if (listed.empty() && platform().Examine(StagingList(journalFolder)).kind ==
                            EntryFacts::Kind::Missing)
    return;
  for (const std::string& folder : listed) {
    RemoveLeftovers(folder);
    platform().RemoveEmptyDirectory(WithoutSlash(folder));
  }
  // A folder that still holds a partial download, or a file that could not be removed, was not
  // empty and stays listed for the next start.
  WriteList(journalFolder, StillThere(listed, {}));
}

StagingFolders::Problem StagingFolders::Open(const Journal& journal,
                                             const std::string& journalFolder) {
  Platform& os = platform();
  std::vector<std::string> wanted;
  for (const JournalEntry& entry : journal.entries)
    if (!entry.staging.empty() &&
        std::find(wanted.begin(), wanted.end(), entry.staging) == wanted.end())
      wanted.push_back(entry.staging);
  // Without other staging folders journalFolder_ stays empty, which tells Close to leave the list
  // alone.
  if (wanted.empty()) return {};
  journalFolder_ = journalFolder;
  // One that is there already must be ours before the list takes it in.
  for (const std::string& folder : wanted)
    if (os.Examine(WithoutSlash(folder)).kind != EntryFacts::Kind::Missing)
      if (const FileResult own = os.CheckPrivateFolder(WithoutSlash(folder)); !own)
        return Failed(Fault::NotSafe, folder, own.reason);
  // Read unfiltered and added to, so folders an earlier run listed are not forgotten when the list
  // is replaced.
  std::vector<std::string> listed = ReadLines(journalFolder);
  for (const std::string& folder : wanted)
    if (std::find(listed.begin(), listed.end(), folder) == listed.end()) listed.push_back(folder);
  if (const FileResult written = WriteList(journalFolder, listed); !written)
    return Failed(Fault::NotMade, wanted.front(), written.reason);
  for (const std::string& folder : wanted) {
    const std::string dir = WithoutSlash(folder);
    if (os.Examine(dir).kind == EntryFacts::Kind::Missing) {
      if (const FileResult made = os.MakeDirectory(dir); !made)
        return Failed(Fault::NotMade, folder, made.reason);
    }
    // Taken even for a folder that passed the check above or was just made, since it could have
    // been swapped in between. Clearing comes only after the hold.
    FolderHold held = os.HoldPrivateFolder(dir);
    if (!held.result) return Failed(Fault::NotSafe, folder, held.result.reason);
    folders_.push_back(folder);
    holds_.push_back(std::move(held.hold));
    // Only partial downloads may wait here for a run (pruned with the downloads).
    RemoveLeftovers(folder);
  }
  return {};
}

StagingFolders::Problem StagingFolders::Check() const {
  for (const std::string& folder : folders_)
    if (const FileResult own = platform().CheckPrivateFolder(WithoutSlash(folder)); !own)
      return Failed(Fault::NotSafe, folder, own.reason);
  return {};
}

void StagingFolders::Close(bool removeEmpty) {
  // Destroying the holds releases them before the folders are removed.
  holds_.clear();
  if (removeEmpty && !journalFolder_.empty()) {
    for (const std::string& folder : folders_) platform().RemoveEmptyDirectory(WithoutSlash(folder));
    // A folder that was not empty stays listed, even if the list could not be read again, because
    // folders_ is merged in.
    WriteList(journalFolder_, StillThere(ReadLines(journalFolder_), folders_));
  }
  // Emptying both makes a further Close, such as the destructor's, do nothing.
  folders_.clear();
  journalFolder_.clear();
}

}  // namespace vel
