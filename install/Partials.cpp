/*
 * Keeps unfinished downloads in a folder as pairs of files named after the wanted file's SHA-256:
 * the bytes so far, and a text record of where they came from. A record is written beside its
 * final name and renamed into place, and is handed back only when it parses completely and matches
 * the wanted download. PrunePartials clears out pairs that are incomplete or no longer wanted.
 */
#include "install/Partials.h"

#include <cerrno>
#include <sstream>
#include <vector>

namespace vel {

namespace {

const char kHeader[] = "Vellumark-Teildownload 1";
const char kEnd[] = "Ende";
const char kPrefix[] = "partial-";
const char kRecordEnd[] = ".info";
// A record is a few hundred bytes; anything much larger was not written by a run.
constexpr std::size_t kMaxRecord = 16 * 1024;

// Upper case fails too, because hashes are compared as text and form file names. A string that
// passes holds no '/' or '.', so a name built from it stays inside the folder.
bool IsLowerHex64(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A value that fits on its line of the record.
bool OneLine(const std::string& s) {
  // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and would
  // count as control characters.
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

// With a second hard link, bytes added to the partial would also change the file under its other
// name.
bool PlainSingleFile(const EntryFacts& facts) {
  return facts.kind == EntryFacts::Kind::File && facts.links == 1;
}

// Whatever stands under name goes, without following it: a file or link by unlinking,
// an empty folder by removing it. A full folder stays (nothing is opened through it).
void RemoveEntry(const std::string& path) {
  Platform& os = platform();
  const EntryFacts facts = os.Examine(path);
  if (facts.kind == EntryFacts::Kind::Missing || facts.kind == EntryFacts::Kind::Unreachable) return;
  if (facts.kind == EntryFacts::Kind::Directory) os.RemoveEmptyDirectory(path);
  else os.RemoveFile(path);
}

}  // namespace

bool Resumable(const rUpdateFiles& file) {
  return file.Size.has_value() && *file.Size > 0 && IsLowerHex64(file.Sha256);
}

std::string PartialFile(const std::string& folder, const std::string& sha256) {
  return folder + kPrefix + sha256;
}

std::string PartialRecordFile(const std::string& folder, const std::string& sha256) {
  return PartialFile(folder, sha256) + kRecordEnd;
}

// Maps both names of a pair to one hash: after the 8 characters of the prefix, 64 hex digits are a
// partial and 64 + 5 characters ending in .info its record. Anything else gives "", including a
// record's .tmp file with its 73 characters.
std::string PartialHash(const std::string& name) {
  const std::size_t prefix = sizeof kPrefix - 1;
  if (name.compare(0, prefix, kPrefix) != 0) return "";
  std::string rest = name.substr(prefix);
  const std::size_t end = sizeof kRecordEnd - 1;
  if (rest.size() == 64 + end && rest.compare(64, end, kRecordEnd) == 0) rest.resize(64);
  return IsLowerHex64(rest) ? rest : "";
}

std::string FormatPartialRecord(const PartialRecord& r) {
  return std::string(kHeader) + "\nurl " + r.url + "\nsize " + std::to_string(r.size) +
         "\nsha256 " + r.sha256 + "\nvalidator " + r.validator + "\n" + kEnd + "\n";
}

std::optional<PartialRecord> ParsePartialRecord(const std::string& text) {
  if (text.size() > kMaxRecord) return std::nullopt;
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t nl = text.find('\n', from);
    if (nl == std::string::npos) return std::nullopt;  // every line ends, the last one too
    lines.push_back(text.substr(from, nl - from));
    from = nl + 1;
  }
  if (lines.size() != 6 || lines[0] != kHeader || lines[5] != kEnd) return std::nullopt;
  const auto field = [&](std::size_t i, const std::string& name, std::string& value) {
    // The space is compared as well, so "size 1200" yields "1200" while "sizes 1200" is refused.
    if (lines[i].compare(0, name.size() + 1, name + " ") != 0) return false;
    value = lines[i].substr(name.size() + 1);
    return !value.empty() && OneLine(value);
  };
  PartialRecord r;
  std::string size;
  if (!field(1, "url", r.url) || !field(2, "size", size) || !field(3, "sha256", r.sha256) ||
      !field(4, "validator", r.validator))
    return std::nullopt;
  // At most 19 digits keep the value below 2^64, so stoull cannot overflow and throw. "0" passes,
  // "007" does not.
  if (size.size() > 19 || size.find_first_not_of("0123456789") != std::string::npos ||
      (size.size() > 1 && size[0] == '0'))
    return std::nullopt;
  r.size = std::stoull(size);
  if (!IsLowerHex64(r.sha256)) return std::nullopt;
  return r;
}

FileResult WritePartialRecord(const std::string& folder, const PartialRecord& record) {
  Platform& os = platform();
  // A line break in a value would add a line to the record, and an empty validator would leave its
  // field blank; ParsePartialRecord refuses both.
  if (!OneLine(record.url) || !OneLine(record.validator) || record.validator.empty() ||
      !IsLowerHex64(record.sha256))
    return FileResult::Failed(EINVAL, os.ErrorText(EINVAL));
  const std::string name = PartialRecordFile(folder, record.sha256);
  const std::string beside = name + ".tmp";
  // Whatever stands there is replaced, never written through.
  RemoveEntry(beside);
  if (FileResult r = os.WriteNewFile(beside, FormatPartialRecord(record)); !r) {
    os.RemoveFile(beside);
    return r;
  }
  // Until the rename an earlier record stays whole under its name. Nothing is flushed here, but a
  // record cut short lacks its end line and is not accepted later.
  if (FileResult r = os.RenameFile(beside, name); !r) {
    os.RemoveFile(beside);
    return r;
  }
  return {};
}

std::optional<PartialRecord> ReadPartialRecord(const std::string& folder, const PartialRecord& wanted) {
  Platform& os = platform();
  const std::string name = PartialRecordFile(folder, wanted.sha256);
  if (!PlainSingleFile(os.Examine(name))) return std::nullopt;
  const FileValue<std::string> text = os.ReadSmallFile(name);
  if (!text) return std::nullopt;
  std::optional<PartialRecord> record = ParsePartialRecord(text.value);
  // The validator is not compared: the caller learns it from the returned record.
  if (!record || record->url != wanted.url || record->size != wanted.size ||
      record->sha256 != wanted.sha256)
    return std::nullopt;
  return record;
}

void RemovePartial(const std::string& folder, const std::string& sha256) {
  // The record goes first: if the run ends between the two steps, the partial left without a
  // record is removed by PrunePartials.
  RemoveEntry(PartialRecordFile(folder, sha256));
  RemoveEntry(PartialFile(folder, sha256));
}

std::set<std::string> PrunePartials(const std::string& folder, const std::set<std::string>& keep) {
  Platform& os = platform();
  std::set<std::string> seen, left;
  for (const std::string& name : os.ListDirectory(folder)) {
    const std::string hash = PartialHash(name);
    // A pair shows up as two names with one hash; the second is skipped, as the first has settled
    // both files.
    if (hash.empty() || !seen.insert(hash).second) continue;
    const bool whole = keep.count(hash) && PlainSingleFile(os.Examine(PartialFile(folder, hash))) &&
                       PlainSingleFile(os.Examine(PartialRecordFile(folder, hash)));
    if (whole) left.insert(hash);
    else RemovePartial(folder, hash);
  }
  return left;
}

}  // namespace vel
