#include "install/Journal.h"

#include <sstream>

#include "platform/PathRules.h"

namespace vel {

namespace {

const char kHeader[] = "Vellumark-Update-Journal 1";
const char kEnd[] = "Ende";

std::string Octal(std::uint32_t mode) {
  std::ostringstream out;
  out << std::oct << mode;
  return out.str();
}

}  // namespace

std::string JournalFolder(const std::string& programDir) {
  std::string dir = programDir;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + kJournalFolderName + "/";
}

std::string JournalFile(const std::string& folder) { return folder + "journal"; }
std::string LockFileIn(const std::string& folder) { return folder + "lock"; }
std::string StagedNew(const std::string& folder, std::size_t n) {
  return folder + std::to_string(n) + ".new";
}
std::string MovedOld(const std::string& folder, std::size_t n) {
  return folder + std::to_string(n) + ".old";
}
std::string StagedPatch(const std::string& folder, std::size_t n) {
  return folder + std::to_string(n) + ".patch";
}

// One item a line; a target takes the rest of its line (targets with a line break are
// refused before a journal is written).
std::string FormatJournal(const Journal& journal) {
  std::string text = std::string(kHeader) + "\n";
  text += "phase " + journal.phase + "\n";
  for (const std::string& folder : journal.folders) text += "folder " + folder + "\n";
  for (const JournalEntry& e : journal.entries)
    text += "file " + std::to_string(e.n) + " " + (e.existed ? "1" : "0") + " " + Octal(e.mode) +
            " " + e.target + "\n";
  return text + kEnd + "\n";
}

std::optional<Journal> ParseJournal(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return std::nullopt;
  Journal journal;
  bool ended = false;
  while (std::getline(in, line)) {
    if (ended) return std::nullopt;
    if (line == kEnd) {
      ended = true;
    } else if (line.rfind("phase ", 0) == 0) {
      journal.phase = line.substr(6);
    } else if (line.rfind("folder ", 0) == 0) {
      journal.folders.push_back(line.substr(7));
    } else if (line.rfind("file ", 0) == 0) {
      std::istringstream fields(line.substr(5));
      JournalEntry e;
      int existed = 0;
      fields >> e.n >> existed >> std::oct >> e.mode;
      if (!fields || fields.get() != ' ' || e.n == 0) return std::nullopt;
      std::getline(fields, e.target);
      if (!IsAbsolutePath(e.target)) return std::nullopt;
      e.existed = existed != 0;
      journal.entries.push_back(std::move(e));
    } else {
      return std::nullopt;
    }
  }
  if (!ended) return std::nullopt;
  return journal;
}

FileResult WriteJournal(const std::string& folder, const Journal& journal) {
  Platform& os = platform();
  const std::string beside = JournalFile(folder) + ".tmp";
  if (FileResult r = os.WriteNewFile(beside, FormatJournal(journal)); !r) return r;
  if (FileResult r = os.SyncFile(beside); !r) return r;
  if (FileResult r = os.RenameFile(beside, JournalFile(folder)); !r) return r;
  return os.SyncDirectory(folder);
}

FileResult RemoveJournal(const std::string& folder) {
  Platform& os = platform();
  if (FileResult r = os.RemoveFile(JournalFile(folder)); !r) return r;
  return os.SyncDirectory(folder);
}

}  // namespace vel
