#include "wizard/AdminCheck.h"

#include <algorithm>
#include <cerrno>

#include "engine/UpdateInformation.h"
#include "platform/PathRules.h"
#include "platform/UserInterface.h"
#include "wizard/WizardTexts.h"

namespace vel {

namespace {

// The folder as the user reads it: without the separator at its end.
std::string ShownFolder(const std::string& folder) {
  std::string shown = folder;
  while (shown.size() > 1 && (shown.back() == '/' || shown.back() == '\\') &&
         shown[shown.size() - 2] != ':')
    shown.pop_back();
  return UserPath(shown);
}

std::string WithoutSeparator(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

bool IsAdmin() {
  // Not knowing counts as "no": the wizard then warns, which is the safe side.
  try {
    return platform().IsAdmin();
  } catch (...) {
    return false;
  }
}

std::vector<std::string> RunFolders(const std::string& programDir,
                                    const std::vector<std::string>& targets) {
  std::vector<std::string> folders{programDir};
  std::vector<std::string> keys{PathKey(WithoutSeparator(programDir))};
  for (const std::string& target : targets) {
    if (target.empty()) continue;
    // Up from the target's folder to the first one there is; the program folder at the
    // latest.
    std::string folder = DirectoryPart(target);
    while (!folder.empty() && folder.size() > programDir.size() &&
           platform().Examine(WithoutSeparator(folder)).kind != EntryFacts::Kind::Directory)
      folder = DirectoryPart(WithoutSeparator(folder));
    if (folder.empty()) continue;
    const std::string key = PathKey(WithoutSeparator(folder));
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(key);
    folders.push_back(folder);
  }
  return folders;
}

FolderAccess CheckWriteAccess(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    const FileResult probe = platform().ProbeWritable(folder);
    if (probe) continue;
    FolderAccess refused;
    refused.kind = probe.kind;
    refused.reason = probe.reason;
    refused.folder = folder;
    return refused;
  }
  return {};
}

bool ReportUnwritable(const FolderAccess& refused, const std::vector<std::string>& args,
                      const std::function<void()>& beforeRestart) {
  using namespace texts;
  const std::string cause =
      kNotWritableBefore + ShownFolder(refused.folder) + kNotWritableMiddle + refused.reason + ".";
  if (!platform().ElevationAvailable()) {
    ui().MessageBox(cause + kAskYourAdministrator, "Auto Update", MsgIcon::Error, MsgButtons::Ok);
    return false;
  }
  if (ui().MessageBox(cause + kRestartElevatedQuestion, "Auto Update", MsgIcon::Question,
                      MsgButtons::YesNo) != MsgResult::Yes)
    return false;
  if (beforeRestart) beforeRestart();
  const FileResult restart = platform().RestartElevated(args);
  if (restart) return true;
  // The user turned the system's prompt down: that was the answer, nothing to add.
  if (restart.kind != ECANCELED)
    ui().MessageBox(kRestartFailed + restart.reason, "Auto Update", MsgIcon::Error, MsgButtons::Ok);
  return false;
}

}  // namespace vel
