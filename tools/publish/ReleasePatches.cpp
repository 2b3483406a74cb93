/*
 * Builds the optional smaller downloads of a release: patches from older folders to the new files,
 * and compressed copies of the new files. WritePatches takes each file through the same stages:
 * make the patches, make the compressed copy, choose what fits into one value of limited length,
 * then write the chosen outputs. Each candidate travels as a Group that holds its text for the
 * value together with its bytes, so what is listed and what is written cannot drift apart. The
 * results gather in one PatchSummary. CheckPatchOptions runs the cheap tests on the options and
 * writes nothing.
 */
#include "tools/publish/ReleasePatches.h"

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>

#include "engine/crypto/Sha256.h"
#include "engine/delta/ZstdPatch.h"
#include "tools/publish/FileEntry.h"
#include "tools/publish/PatchBase.h"
#include "tools/publish/UpdateInfoFile.h"

namespace fs = std::filesystem;

namespace vel::publish {

namespace {

std::string ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes;
  // An empty file gives an empty string; a file that did not open has failbit without eofbit and
  // so reaches the throw below.
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) throw std::runtime_error("cannot read '" + file.string() + "'");
  return bytes;
}

std::string HashOf(std::string_view bytes) {
  Sha256 hash;
  hash.Update(bytes);
  return hash.FinishHex();
}

// A file of the published folder, which must not be there yet: two outputs on one path
// would leave only the one written last.
void WriteNew(const fs::path& path, const std::string& bytes) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone also counts as an
  // output already there.
  if (fs::exists(fs::symlink_status(path, ec)))
    throw std::runtime_error("'" + path.string() + "' would be written twice; two outputs share its name");
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a full disk shows in the stream state before it is tested.
  out.close();
  if (!out) throw std::runtime_error("cannot write '" + path.string() + "'");
}

// Compares in whole numbers and strictly: with 80 percent, 79 bytes for a file of 100 are worth it
// (7900 < 8000), 80 bytes are not.
bool WorthIt(std::uint64_t made, std::uint64_t full, std::uint64_t percent) { return made * 100 < full * percent; }

// One candidate group of an entry's value, with the bytes it stands for.
struct Group {
  std::string text;  // URL;base;size;sha256
  std::string publishedPath;
  std::string bytes;
};

int Level(const PatchOptions& options) { return options.level.value_or(19); }

}  // namespace

void CheckPatchOptions(const PatchOptions& options) {
  if (options.bases.empty() && !options.compress) return;
  if (!ZstdAvailable())
    throw std::runtime_error("this build of update-publish has no zstd; --patch-from and --compress need it");
  if (options.level && (*options.level < 1 || *options.level > 22))
    throw std::runtime_error("--patch-level " + std::to_string(*options.level) + " is not a zstd level from 1 to 22");
  // The lists are dropped here; the call is made for what it throws, so a bad folder is reported
  // by the check already. WritePatches lists the folders again.
  for (const fs::path& base : options.bases) ListPatchBaseFiles(base);
}

PatchSummary WritePatches(const PatchOptions& options, const fs::path& releaseFolder,
                          const std::vector<std::string>& files, const std::vector<FileDigest>& digests,
                          const BaseUrl& base, const std::string& filesRoot, const fs::path& outFolder) {
  PatchSummary summary;
  // Sized before the early return, so values[i] belongs to files[i] even when nothing was asked
  // for.
  summary.values.assign(files.size(), "");
  if (options.bases.empty() && !options.compress) return summary;

  std::vector<std::set<std::string>> baseFiles;
  for (const fs::path& folder : options.bases) {
    const std::vector<std::string> listed = ListPatchBaseFiles(folder);
    baseFiles.emplace_back(listed.begin(), listed.end());
  }
  // Needed to notice generated names that a file of the release already has.
  const std::set<std::string> released(files.begin(), files.end());

  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& rel = files[i];
    const FileDigest& digest = digests[i];
    // The value stays "", so this file is offered only as the plain download.
    if (digest.size > kMaxPatchedFile) continue;
    std::string target;
    bool targetRead = false;
    // Read when first needed, and checked against the digest its entry lists.
    const auto newBytes = [&]() -> const std::string& {
      if (targetRead) return target;
      target = ReadWhole(releaseFolder / rel);
      targetRead = true;
      if (target.size() != digest.size || HashOf(target) != digest.sha256)
        throw std::runtime_error("release file '" + rel + "' changed while it was being published");
      return target;
    };

    // The patches, most recent base first; one per distinct older content.
    std::vector<Group> patches;
    // Starting with the new file's hash means an unchanged older file gets no patch. Hashes are
    // added before the size test below, so content shared by several bases is tried once, for the
    // most recent of them.
    std::set<std::string> seen = {digest.sha256};
    for (std::size_t b = 0; b < options.bases.size(); ++b) {
      if (!baseFiles[b].count(rel)) continue;
      const fs::path oldPath = options.bases[b] / rel;
      std::error_code ec;
      const std::uintmax_t oldSize = fs::file_size(oldPath, ec);
      if (ec) throw std::runtime_error("cannot read '" + oldPath.string() + "': " + ec.message());
      if (oldSize == 0 || oldSize > kMaxPatchedFile) continue;
      const std::string old = ReadWhole(oldPath);
      const std::string oldHash = HashOf(old);
      if (!seen.insert(oldHash).second) continue;
      // The release file is read at the first call of newBytes; a file without older versions and
      // without compression is never opened.
      std::string patch = MakeZstdPatch(old, newBytes(), Level(options));
      if (!WorthIt(patch.size(), digest.size, kPatchWorthPercent)) continue;
      // For "bin/app.exe" and a base hash starting 0123456789abcdef this is
      // "patches/bin/app.exe.0123456789abcdef.zst". The hash part keeps patches from different
      // bases apart.
      const std::string name = "patches/" + rel + "." + oldHash.substr(0, 16) + ".zst";
      if (released.count(name))
        throw std::runtime_error("release file '" + name + "' has the name of a patch of '" + rel +
                                 "'; choose another name for it");
      Group g;
      // The value lists the full base hash, not just the 16 digits in the file name; size and last
      // hash are those of the patch itself.
      g.text = base.url + "/" + UrlPathEncode(name) + ";" + oldHash + ";" + std::to_string(patch.size()) + ";" +
               HashOf(patch);
      g.publishedPath = filesRoot + name;
      g.bytes = std::move(patch);
      patches.push_back(std::move(g));
    }

    std::optional<Group> compressed;
    if (options.compress && digest.size > 0) {
      // A release with both "a.txt" and "a.txt.zst" would need one path for two files. The
      // release's own file wins, and only the compressed copy is given up.
      if (released.count(rel + ".zst")) {
        summary.warnings.push_back("'" + rel + "' is not published compressed: the release has a file '" + rel +
                                   ".zst' of its own");
      } else {
        // An empty base makes this a plain compressed copy, which is why the base field of its
        // group is empty (";;").
        std::string packed = MakeZstdPatch({}, newBytes(), Level(options));
        if (WorthIt(packed.size(), digest.size, kCompressedWorthPercent)) {
          Group g;
          g.text = base.url + "/" + UrlPathEncode(rel + ".zst") + ";;" + std::to_string(packed.size()) + ";" +
                   HashOf(packed);
          g.publishedPath = filesRoot + rel + ".zst";
          g.bytes = std::move(packed);
          compressed = std::move(g);
        }
      }
    }

    // What fits into the reader's value: the compressed copy first (it serves every
    // installation), then the patches from the most recent release on.
    std::vector<const Group*> kept;
    std::size_t length = 0;
    // Counts the ";" that joins groups: with 100 characters kept, a group of 50 brings the value
    // to 151. The first group needs no separator.
    const auto fits = [&](const Group& g) { return length + (length ? 1 : 0) + g.text.size() <= kMaxValueLength; };
    std::size_t dropped = 0;
    // Held apart from kept until the patches are chosen: it has first claim on the space but
    // stands last in the value. The pointers stay valid because patches and compressed no longer
    // change from here on.
    const Group* keptCompressed = nullptr;
    if (compressed) {
      if (fits(*compressed)) {
        keptCompressed = &*compressed;
        length = compressed->text.size();
      } else {
        ++dropped;
      }
    }
    for (const Group& g : patches) {
      if (fits(g)) {
        kept.push_back(&g);
        length += (length ? 1 : 0) + g.text.size();
      } else {
        ++dropped;
      }
    }
    if (dropped)
      summary.warnings.push_back("'" + rel + "': " + std::to_string(dropped) +
                                 " patch(es) of the oldest releases left out: its UpdatePatches line would be "
                                 "longer than the " + std::to_string(kMaxValueLength) +
                                 " characters the updater reads");
    if (keptCompressed) kept.push_back(keptCompressed);

    std::string value;
    // Files are written only for groups that were kept, so a dropped patch leaves nothing in the
    // folder that no value mentions.
    for (const Group* g : kept) {
      WriteNew(outFolder / g->publishedPath, g->bytes);
      value += (value.empty() ? "" : ";") + g->text;
      if (g == keptCompressed) {
        ++summary.compressed;
        summary.compressedBytes += g->bytes.size();
        summary.compressedFileBytes += digest.size;
      } else {
        ++summary.patches;
        summary.patchBytes += g->bytes.size();
        summary.patchedFileBytes += digest.size;
      }
    }
    summary.values[i] = value;
  }
  return summary;
}

}  // namespace vel::publish
