/*
 * Stores release files under their SHA-256, so equal content lies in the folder once, and keeps a
 * text record of the hashes each release names. StoreByHash fills the files folder, AddressPatches
 * points patch values into it and adds the staged files, and RecordRelease writes the hashes down.
 * PruneReleases deletes by that record, so a release must be recorded before pruning or its files
 * count as unnamed.
 */
#include "tools/publish/ContentAddressed.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vel::publish {

namespace {

// Lower case only: an upper-case digest makes ReadReleaseRecord throw, and PruneReleases leaves a
// file of that name alone.
bool IsHashName(const std::string& name) {
  return name.size() == 64 && name.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A fresh temporary name beside path; whatever lay there (a link someone left) is gone,
// so writing it never follows a link out of the folder.
fs::path TemporaryBeside(const fs::path& path) {
  fs::path temporary = path.parent_path() / (".tmp-" + std::to_string(::getpid()) + "-" + path.filename().string());
  fs::remove(temporary);
  return temporary;
}

std::string FormatRecord(const std::vector<ReleaseRecordLine>& lines) {
  std::string text;
  for (const ReleaseRecordLine& line : lines) {
    text += line.version;
    for (const std::string& hash : line.hashes) text += " " + hash;
    text += "\n";
  }
  return text;
}

}  // namespace

// A record that cannot be opened reads as no releases. A blank line throws, because it names no
// version.
std::vector<ReleaseRecordLine> ReadReleaseRecord(const fs::path& out) {
  std::vector<ReleaseRecordLine> lines;
  std::ifstream in(out / kReleaseRecordPath, std::ios::binary);
  if (!in) return lines;
  std::string text;
  for (std::size_t number = 1; std::getline(in, text); ++number) {
    std::istringstream words(text);
    ReleaseRecordLine line;
    if (!(words >> line.version))
      throw std::runtime_error("release record '" + (out / kReleaseRecordPath).string() + "' line " +
                               std::to_string(number) + " names no version");
    for (std::string hash; words >> hash;) {
      if (!IsHashName(hash))
        throw std::runtime_error("release record '" + (out / kReleaseRecordPath).string() + "' line " +
                                 std::to_string(number) + " holds '" + hash + "', which is no SHA-256");
      line.hashes.push_back(hash);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

void CheckContentAddressedFolder(const fs::path& out) {
  std::error_code ec;
  if (!fs::exists(out, ec)) return;
  if (!fs::is_directory(out, ec)) throw std::runtime_error("output folder '" + out.string() + "' is not a folder");
  if (fs::is_empty(out, ec)) return;
  if (!fs::is_regular_file(out / kReleaseRecordPath, ec))
    throw std::runtime_error("output folder '" + out.string() +
                             "' is neither empty nor published with --content-addressed (it has no " +
                             kReleaseRecordPath + ")");
  // Called only for its exceptions: the lines are dropped, but a malformed record is refused here.
  ReadReleaseRecord(out);
}

// digests[i] must describe sources[i]. Sources with equal content are stored and counted once.
StoredFiles StoreByHash(const std::vector<fs::path>& sources, const std::vector<FileDigest>& digests,
                        const fs::path& filesFolder) {
  StoredFiles stored;
  fs::create_directories(filesFolder);
  std::set<std::string> done;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const FileDigest& digest = digests[i];
    if (!done.insert(digest.sha256).second) continue;
    const fs::path target = filesFolder / digest.sha256;
    std::error_code ec;
    // symlink_status does not follow links, so a link under the hash name is replaced, not
    // accepted. Comparing the size first spares hashing a file that was cut short.
    if (fs::is_regular_file(fs::symlink_status(target, ec)) && fs::file_size(target, ec) == digest.size &&
        DigestOf(target).sha256 == digest.sha256) {
      ++stored.present;
      continue;
    }
    const fs::path temporary = TemporaryBeside(target);
    // Copying under the temporary name means an interrupted copy never leaves partial content
    // under the hash name.
    fs::copy_file(sources[i], temporary);
    fs::rename(temporary, target);
    ++stored.added;
    stored.addedBytes += digest.size;
  }
  return stored;
}

std::vector<std::string> AddressPatches(std::vector<std::string>& values, const fs::path& staging,
                                        const fs::path& filesFolder, const std::string& baseUrl, StoredFiles& stored) {
  std::vector<std::string> hashes;
  for (std::string& value : values) {
    if (value.empty()) continue;
    std::vector<std::string> pieces;
    std::istringstream in(value);
    for (std::string piece; std::getline(in, piece, ';');) pieces.push_back(piece);
    // getline yields no piece after a final ';', so it is added by hand. "a;b;c;d;" then counts
    // five pieces and throws instead of passing as four.
    if (!value.empty() && value.back() == ';') pieces.emplace_back();
    if (pieces.size() % 4 != 0) throw std::logic_error("a patch value is not made of groups of four");
    std::string addressed;
    for (std::size_t i = 0; i < pieces.size(); i += 4) {
      hashes.push_back(pieces[i + 3]);
      addressed += (i ? ";" : "") + baseUrl + "/" + pieces[i + 3] + ";" + pieces[i + 1] + ";" + pieces[i + 2] + ";" +
                   pieces[i + 3];
    }
    value = addressed;
  }
  std::error_code ec;
  if (fs::is_directory(staging, ec)) {
    std::vector<fs::path> sources;
    std::vector<FileDigest> digests;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(staging))
      if (entry.is_regular_file()) {
        sources.push_back(entry.path());
        digests.push_back(DigestOf(entry.path()));
      }
    const StoredFiles more = StoreByHash(sources, digests, filesFolder);
    stored.added += more.added;
    stored.present += more.present;
    stored.addedBytes += more.addedBytes;
  }
  // The staged files are stored by now, so a failure to clear the folder is ignored.
  fs::remove_all(staging, ec);
  return hashes;
}

void RecordRelease(const fs::path& out, const ReleaseRecordLine& release) {
  std::vector<ReleaseRecordLine> lines = ReadReleaseRecord(out);
  // Publishing the newest version again replaces its line. Only the last line is compared, so an
  // older version published again gets a second line at the end.
  if (!lines.empty() && lines.back().version == release.version) lines.pop_back();
  lines.push_back(release);
  WriteAtomically(out / kReleaseRecordPath, FormatRecord(lines));
}

std::size_t PruneReleases(const fs::path& out, const fs::path& filesFolder, std::size_t keep) {
  if (keep == 0) throw std::runtime_error("--keep needs at least 1: the current release must keep its files");
  std::vector<ReleaseRecordLine> lines = ReadReleaseRecord(out);
  // The oldest lines stand first: with 5 lines and keep 2, the first 3 go.
  if (lines.size() > keep) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(keep));
  std::set<std::string> named;
  for (const ReleaseRecordLine& line : lines) named.insert(line.hashes.begin(), line.hashes.end());
  std::size_t removed = 0;
  std::error_code ec;
  if (fs::is_directory(filesFolder, ec)) {
    for (const fs::directory_entry& entry : fs::directory_iterator(filesFolder)) {
      const std::string name = entry.path().filename().string();
      // A file that a kept release names stays even if a dropped one named it too. Names of
      // another form, such as leftover temporaries, are passed over.
      if (!IsHashName(name) || named.count(name) || !entry.is_regular_file()) continue;
      fs::remove(entry.path());
      ++removed;
    }
  }
  WriteAtomically(out / kReleaseRecordPath, FormatRecord(lines));
  return removed;
}

void WriteAtomically(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  const fs::path temporary = TemporaryBeside(path);
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    // close() flushes the buffer, so a full disk shows up in this test, while the old file at path
    // is still untouched.
    if (!file) {
      std::error_code ec;
      fs::remove(temporary, ec);
      throw std::runtime_error("cannot write '" + path.string() + "'");
    }
  }
  fs::rename(temporary, path);
}

}  // namespace vel::publish
