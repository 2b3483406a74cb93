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

std::string EntryFolder(const JournalEntry& entry, const std::string& folder) {
  return entry.staging.empty() ? folder : entry.staging;
}

std::string StagedLink(const std::string& folder, std::size_t n) {
  return folder + std::to_string(n) + ".link";
}
std::string MovedOldLink(const std::string& folder, std::size_t n) {
  return folder + std::to_string(n) + ".oldlink";
}
std::string StagedFor(const JournalEntry& entry, const std::string& folder) {
  const std::string at = EntryFolder(entry, folder);
  return entry.link ? StagedLink(at, entry.n) : StagedNew(at, entry.n);
}
std::string MovedFor(const JournalEntry& entry, const std::string& folder) {
  const std::string at = EntryFolder(entry, folder);
  return entry.oldLink ? MovedOldLink(at, entry.n) : MovedOld(at, entry.n);
}

// One item a line; a target takes the rest of its line (targets with a line break are
// refused before a journal is written). An entry staged outside the journal's folder
// has that folder on a line of its own right after it; a journal without such lines
// reads as it always did. An entry whose new content is a symbolic link is a "link"
// line; an old symbolic link is "L" where an old file is "1".
std::string FormatJournal(const Journal& journal) {
  std::string text = std::string(kHeader) + "\n";
  text += "phase " + journal.phase + "\n";
  for (const std::string& folder : journal.folders) text += "folder " + folder + "\n";
  for (const JournalEntry& e : journal.entries) {
    text += (e.link ? "link " : "file ") + std::to_string(e.n) + " " +
            (!e.existed ? "0" : e.oldLink ? "L" : "1") + " " + Octal(e.mode) + " " + e.target + "\n";
    if (!e.staging.empty()) text += "staging " + e.staging + "\n";
  }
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
    } else if (line.rfind("file ", 0) == 0 || line.rfind("link ", 0) == 0) {
      std::istringstream fields(line.substr(5));
      JournalEntry e;
      std::string existed;
      fields >> e.n >> existed >> std::oct >> e.mode;
      if (!fields || fields.get() != ' ' || e.n == 0) return std::nullopt;
      if (existed != "0" && existed != "1" && existed != "L") return std::nullopt;
      std::getline(fields, e.target);
      if (!IsAbsolutePath(e.target)) return std::nullopt;
      e.existed = existed != "0";
      e.oldLink = existed == "L";
      e.link = line[0] == 'l';
      journal.entries.push_back(std::move(e));
    } else if (line.rfind("staging ", 0) == 0) {
      // Belongs to the file line just before it, once.
      if (journal.entries.empty() || !journal.entries.back().staging.empty()) return std::nullopt;
      std::string staging = line.substr(8);
      if (!IsAbsolutePath(staging) || staging.back() != '/') return std::nullopt;
      journal.entries.back().staging = std::move(staging);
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
