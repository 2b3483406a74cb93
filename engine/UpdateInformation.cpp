#include "engine/UpdateInformation.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "engine/TextEncoding.h"

namespace vel {

namespace {

constexpr std::string_view kPlaceholder = "%VELLUMARK_PATH%";

std::vector<std::string> SplitAtSemicolons(const std::string& value) {
  std::vector<std::string> pieces;
  if (value.empty()) return pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t semi = value.find(';', start);
    pieces.push_back(value.substr(start, semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return pieces;
}

void SlashesForBackslashes(std::string_view part, std::string& out) {
  for (char c : part) out += (c == '\\') ? '/' : c;
}

bool IsSha256Hex(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::string LowerHex(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::optional<std::uint64_t> ParseSize(const std::string& text) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// A key name or a line as it may appear in a message box.
std::string Shown(const std::string& key) {
  std::string out;
  for (unsigned char c : key.substr(0, 40)) out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  if (key.size() > 40) out += "...";
  return out;
}

std::string LowerName(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A value as text: addresses and file names of servers written for the Windows program
// arrive in Windows-1252. Hashes, sizes and ";" are ASCII, so they read the same after.
std::string ServerText(const std::string& value) { return ServerTextToUtf8(value, IniFile::kMaxValueChars); }

FileEntries Refused(FileListProblem kind, std::string reason) {
  FileEntries result;
  result.kind = kind;
  result.reason = std::move(reason);
  return result;
}

// What of a signed file list the reading would pass over; true when nothing.
FileEntries PassedOverInSignedList(const IniFile& ini) {
  if (ini.SectionRepeated("UpdateFiles"))
    return Refused(FileListProblem::Repeated, "Die Update-Informationen enthalten die Dateiliste mehr als einmal.");
  if (const std::string line = ini.FirstIgnoredLine("UpdateFiles"); !line.empty())
    return Refused(FileListProblem::StrayLine,
                   "Die Dateiliste der Update-Informationen enthält eine Zeile, die kein Eintrag ist (\"" +
                       Shown(line) + "\").");
  return {};
}

constexpr std::string_view kPatches = "UpdatePatches";

// The same for the patch list; a patch passed over would only be a larger download, but
// what the vendor signed is read as written or not at all.
FileEntries PassedOverInSignedPatches(const IniFile& ini) {
  if (ini.KeyListTruncated(kPatches))
    return Refused(FileListProblem::BadPatch,
                   "Die Patch-Liste der Update-Informationen ist länger, als sie gelesen werden kann.");
  if (ini.SectionRepeated(kPatches))
    return Refused(FileListProblem::BadPatch, "Die Update-Informationen enthalten die Patch-Liste mehr als einmal.");
  if (const std::string line = ini.FirstIgnoredLine(kPatches); !line.empty())
    return Refused(FileListProblem::BadPatch,
                   "Die Patch-Liste der Update-Informationen enthält eine Zeile, die kein Eintrag ist (\"" +
                       Shown(line) + "\").");
  return {};
}

// The groups of one value of UpdatePatches, or why they cannot be used. A value as long
// as the reading returns at most may have been cut after a complete group: refused
// rather than read in part.
struct PatchGroups : Outcome<FileListProblem> {
  std::vector<rUpdatePatch> patches;
};

PatchGroups ReadPatchGroups(const std::string& value, const std::string& entryHash, const std::string& which) {
  PatchGroups result;
  const auto refuse = [&](const std::string& what) {
    result.kind = FileListProblem::BadPatch;
    result.reason = which + what;
    result.patches.clear();
    return result;
  };
  if (value.size() >= IniFile::kMaxValueChars) return refuse("ist länger, als er gelesen werden kann.");
  const std::vector<std::string> pieces = SplitAtSemicolons(ServerText(value));
  if (pieces.empty() || pieces.size() % 4 != 0)
    return refuse("besteht nicht aus Gruppen von je vier Angaben (Adresse;Ausgangsdatei;Größe;Prüfsumme).");
  for (std::size_t at = 0; at < pieces.size(); at += 4) {
    rUpdatePatch patch;
    patch.URL = pieces[at];
    if (patch.URL.empty()) return refuse("nennt keine Adresse.");
    if (!pieces[at + 1].empty()) {
      if (!IsSha256Hex(pieces[at + 1])) return refuse("hat keine gültige SHA-256-Prüfsumme der Ausgangsdatei.");
      patch.Base = LowerHex(pieces[at + 1]);
      if (patch.Base == entryHash) return refuse("nennt die neue Datei selbst als Ausgangsdatei.");
    }
    // No zstd frame is empty.
    const std::optional<std::uint64_t> size = ParseSize(pieces[at + 2]);
    if (!size || *size == 0) return refuse("hat keine gültige Größe.");
    patch.Size = *size;
    if (!IsSha256Hex(pieces[at + 3])) return refuse("hat keine gültige SHA-256-Prüfsumme.");
    patch.Sha256 = LowerHex(pieces[at + 3]);
    result.patches.push_back(std::move(patch));
  }
  return result;
}

// Attaches the patch list to the entries it names. keys[i] is the lower-cased key of
// files[i]; a key read twice in an unsigned list gives two equal entries, both patched.
FileEntries AttachPatches(const IniFile& ini, bool signedInformation, const std::vector<std::string>& keys,
                          TUpdateFiles& files) {
  if (signedInformation) {
    if (FileEntries passedOver = PassedOverInSignedPatches(ini); !passedOver) return passedOver;
  }
  std::multimap<std::string, std::size_t> entryByKey;
  for (std::size_t i = 0; i < keys.size(); ++i) entryByKey.emplace(keys[i], i);
  std::set<std::string> seenKeys;
  for (const std::string& key : ini.ReadSection(kPatches)) {
    const std::string which = "Der Patch-Eintrag \"" + Shown(key) + "\" der Update-Informationen ";
    const std::string lower = LowerName(key);
    if (!seenKeys.insert(lower).second) return Refused(FileListProblem::BadPatch, which + "kommt mehrfach vor.");
    const auto [first, last] = entryByKey.equal_range(lower);
    if (first == last) return Refused(FileListProblem::BadPatch, which + "nennt keinen Eintrag der Dateiliste.");
    const rUpdateFiles& entry = files[first->second];
    if (entry.Sha256.empty() || !entry.Size)
      return Refused(FileListProblem::BadPatch,
                     which + "gehört zu einem Eintrag, der nicht Größe und Prüfsumme der Datei nennt.");
    PatchGroups groups = ReadPatchGroups(ini.ReadString(kPatches, key), entry.Sha256, which);
    if (!groups) return Refused(groups.kind, std::move(groups.reason));
    for (auto it = first; it != last; ++it) files[it->second].Patches = groups.patches;
  }
  return {};
}

constexpr std::string_view kLinks = "UpdateLinks";
constexpr std::string_view kJournalFolder = ".vellumark-update";

FileEntries PassedOverInSignedLinks(const IniFile& ini) {
  if (ini.KeyListTruncated(kLinks))
    return Refused(FileListProblem::BadLink,
                   "Die Liste der Verknüpfungen der Update-Informationen ist länger, als sie "
                   "gelesen werden kann.");
  if (ini.SectionRepeated(kLinks))
    return Refused(FileListProblem::BadLink,
                   "Die Update-Informationen enthalten die Liste der Verknüpfungen mehr als einmal.");
  if (const std::string line = ini.FirstIgnoredLine(kLinks); !line.empty())
    return Refused(FileListProblem::BadLink,
                   "Die Liste der Verknüpfungen der Update-Informationen enthält eine Zeile, die "
                   "kein Eintrag ist (\"" + Shown(line) + "\").");
  return {};
}

std::vector<std::string> SplitAtSlashes(const std::string& path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    names.push_back(path.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return names;
}

bool HasControlOrBackslash(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f || c == '\\') return true;
  return false;
}

bool IsJournalFolder(const std::string& name) { return LowerName(name) == kJournalFolder; }

// Why a link's path or content cannot be used; "" when both can. The content is
// resolved name by name from the link's folder, as the system will resolve it, and must
// stay below the program folder at every step.
std::string LinkProblem(const std::string& path, const std::string& content) {
  if (path.empty() || HasControlOrBackslash(path)) return "hat keinen gültigen Pfad.";
  const std::vector<std::string> names = SplitAtSlashes(path);
  for (const std::string& name : names)
    if (name.empty() || name == "." || name == "..") return "hat keinen gültigen Pfad.";
  if (IsJournalFolder(names.front())) return "liegt im Ordner des Updates.";
  if (content.empty() || HasControlOrBackslash(content) || content.front() == '/')
    return "hat kein gültiges relatives Ziel.";
  std::vector<std::string> at(names.begin(), names.end() - 1);  // the link's folder
  for (const std::string& name : SplitAtSlashes(content)) {
    if (name.empty()) return "hat kein gültiges relatives Ziel.";
    if (name == ".") continue;
    if (name == "..") {
      if (at.empty()) return "zeigt aus dem Programmverzeichnis hinaus.";
      at.pop_back();
      continue;
    }
    if (at.empty() && IsJournalFolder(name)) return "zeigt in den Ordner des Updates.";
    at.push_back(name);
  }
  if (at.empty()) return "zeigt auf das Programmverzeichnis selbst.";
  return "";
}

// The links of section UpdateLinks, appended to files as entries of their own.
FileEntries AppendLinks(const IniFile& ini, bool signedInformation, TUpdateFiles& files) {
  if (signedInformation) {
    if (FileEntries passedOver = PassedOverInSignedLinks(ini); !passedOver) return passedOver;
  }
  std::set<std::string> targets;  // of the file entries, as the server wrote them
  for (const rUpdateFiles& file : files) targets.insert(ExpandTargetPath(file.FileName, ""));
  std::set<std::string> seenKeys;
  TUpdateFiles links;
  for (const std::string& key : ini.ReadSection(kLinks)) {
    const std::string path = ServerText(key);
    const std::string which = "Die Verknüpfung \"" + Shown(path) + "\" der Update-Informationen ";
    if (!seenKeys.insert(LowerName(key)).second)
      return Refused(FileListProblem::BadLink, which + "kommt mehrfach vor.");
    const std::string raw = ini.ReadString(kLinks, key);
    if (raw.size() >= IniFile::kMaxValueChars)
      return Refused(FileListProblem::BadLink, which + "ist länger, als sie gelesen werden kann.");
    rUpdateFiles link;
    link.LinkContent = ServerText(raw);
    if (const std::string problem = LinkProblem(path, link.LinkContent); !problem.empty())
      return Refused(FileListProblem::BadLink, which + problem);
    link.FileName = std::string(kPlaceholder) + path;
    if (targets.count(ExpandTargetPath(link.FileName, "")))
      return Refused(FileListProblem::BadLink, which + "ist auch als Datei aufgeführt.");
    links.push_back(std::move(link));
  }
  for (rUpdateFiles& link : links) files.push_back(std::move(link));
  return {};
}

}  // namespace

// A refused list never carries entries: the caller could not offer part of a release.
FileEntries ReadUpdateFileEntries(const IniFile& ini, bool signedInformation) {
  if (ini.KeyListTruncated("UpdateFiles"))
    return Refused(FileListProblem::TooLong,
                   "Die Dateiliste der Update-Informationen ist länger, als sie gelesen werden "
                   "kann; ein Teil des Updates wird nicht angeboten.");
  if (signedInformation) {
    if (FileEntries passedOver = PassedOverInSignedList(ini); !passedOver) return passedOver;
  }
  FileEntries result;
  std::set<std::string> seenKeys;  // lower-cased, as keys are matched
  std::vector<std::string> entryKeys;  // lower-cased, one per entry of result.files
  for (const std::string& key : ini.ReadSection("UpdateFiles")) {
    std::vector<std::string> pieces = SplitAtSemicolons(ServerText(ini.ReadString("UpdateFiles", key)));
    const std::string which = "Der Eintrag \"" + Shown(key) + "\" der Dateiliste ";
    if (signedInformation && !seenKeys.insert(LowerName(key)).second)
      return Refused(FileListProblem::DuplicateKey, which + "kommt mehrfach vor.");
    if (pieces.size() < 2) {
      if (!signedInformation) continue;
      return Refused(FileListProblem::NoTarget, which + "nennt keine Zieldatei.");
    }
    rUpdateFiles entry;
    entry.URL = pieces[0];
    entry.FileName = pieces[1];
    // Unsigned, a piece that is no hash or size is something else a server writes there
    // (a date), ignored as wizards in the field ignore it; one that is a hash or size is
    // taken and checked.
    if (pieces.size() > 2 && !pieces[2].empty()) {
      if (IsSha256Hex(pieces[2]))
        entry.Sha256 = LowerHex(pieces[2]);
      else if (signedInformation)
        return Refused(FileListProblem::BadHash, which + "hat keine gültige SHA-256-Prüfsumme.");
    }
    if (pieces.size() > 3 && !pieces[3].empty()) {
      entry.Size = ParseSize(pieces[3]);
      if (!entry.Size && signedInformation)
        return Refused(FileListProblem::BadSize, which + "hat keine gültige Größe.");
    }
    if (signedInformation && (entry.Sha256.empty() || !entry.Size))
      return Refused(FileListProblem::Unchecked, which + "nennt nicht Größe und Prüfsumme der Datei.");
    result.files.push_back(std::move(entry));
    entryKeys.push_back(LowerName(key));
  }
  if (FileEntries patches = AttachPatches(ini, signedInformation, entryKeys, result.files); !patches)
    return patches;
  if (FileEntries links = AppendLinks(ini, signedInformation, result.files); !links) return links;
  return result;
}

std::string DirectoryPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExpandTargetPath(const std::string& fileName, const std::string& programDir) {
  // The inserted directory is a Linux path already and may itself hold a "\"; only
  // the server's text around it is converted.
  std::string out;
  std::string_view rest = fileName;
  for (;;) {
    std::size_t at = rest.find(kPlaceholder);
    SlashesForBackslashes(rest.substr(0, at), out);
    if (at == std::string_view::npos) break;
    out += programDir;
    rest.remove_prefix(at + kPlaceholder.size());
  }
  return out;
}

}  // namespace vel
