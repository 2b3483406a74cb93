/*
 * Builds a publication from a release folder: it checks the options, digests the files, stores
 * them, makes the patches and finally writes the update information that names them all. Data
 * gathers in one UpdateInformation, which is formatted once as a check before the output folder is
 * touched and again when the patches are known. Plain mode copies files under their own names into
 * a new folder; content-addressed mode stores them by SHA-256 in a folder that several releases
 * share. The order of the steps matters, because the information file must not appear before the
 * files it points to.
 */
#include "tools/publish/Publisher.h"

#include <chrono>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

#include "engine/Expiry.h"

#include "tools/publish/BaseUrl.h"
#include "tools/publish/FileDigest.h"
#include "tools/publish/FileEntry.h"
#include "tools/publish/InfoText.h"
#include "tools/publish/ReleaseFiles.h"
#include "tools/publish/ReleaseVersion.h"
#include "tools/publish/Signing.h"
#include "tools/publish/UpdateInfoFile.h"

namespace fs = std::filesystem;

namespace vel::publish {

namespace {

// Returns the address unchanged or throws. It must not be empty, since front() and back() are read
// without a test; Publish calls it only when a web page was given. The bytes are compared as
// unsigned char, so UTF-8 bytes from 0x80 up are not mistaken for control characters.
std::string CheckedWebsite(const std::string& address) {
  for (unsigned char c : address)
    if (c < 0x20 || c == 0x7f)
      throw std::runtime_error("update web page address contains a control character");
  if (address.front() == ' ' || address.back() == ' ')
    throw std::runtime_error("update web page address begins or ends with a blank");
  if (address.front() == '"' || address.front() == '\'')
    throw std::runtime_error("update web page address begins with a quote character");
  return address;
}

// Accepts a missing or an empty folder and creates it with its parents if need be. Refusing a
// filled one keeps files of another publication from mixing with this one.
void PrepareOutFolder(const fs::path& out) {
  std::error_code ec;
  if (fs::exists(out, ec)) {
    if (!fs::is_directory(out, ec))
      throw std::runtime_error("output folder '" + out.string() + "' is not a folder");
    if (!fs::is_empty(out, ec))
      throw std::runtime_error("output folder '" + out.string() +
                               "' is not empty; publish into a new folder");
  }
  fs::create_directories(out);
}

// A signed answer stays valid for whoever keeps a copy: without an end it can be
// served instead of every later release, so signing without one is a choice made out loud.
void CheckExpiry(const PublishOptions& options, std::int64_t now) {
  // Expiry and key depend on each other: an expiry or --no-expires needs a key, and a key needs
  // exactly one of the two. Without a key and without either option nothing is demanded.
  const bool signing = !options.signKey.empty();
  if (!options.expires.empty() && options.noExpires) throw std::runtime_error("give --expires or --no-expires, not both");
  if (!options.expires.empty()) {
    const std::optional<std::int64_t> until = ParseExpires(options.expires);
    if (!until)
      throw std::runtime_error("expiry '" + options.expires + "' is not YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ");
    if (!signing)
      throw std::runtime_error("an expiry counts only in signed update information; give a key to sign with");
    // An expiry equal to the current second is refused too, as it leaves no time in which the
    // information would count.
    if (*until <= now)
      throw std::runtime_error("expiry '" + options.expires + "' has passed already (it is " + FormatExpires(now) +
                               " now): the wizard would refuse this update information at once; give a later "
                               "--expires");
  }
  if (options.noExpires && !signing)
    throw std::runtime_error("--no-expires counts only in signed update information; give a key to sign with");
  if (signing && options.expires.empty() && !options.noExpires)
    throw std::runtime_error(
        "signed update information without an expiry stays valid for ever: whoever keeps a copy can replay it "
        "to hide every newer release from the wizard. Give --expires YYYY-MM-DD (or YYYY-MM-DDTHH:MM:SSZ, UTC) "
        "and publish again before then, or --no-expires to sign it without one all the same");
}

}  // namespace

// Runs the whole publication in a fixed order, with the option checks, the key and the file
// digests ahead of the first write. Each failure is reported by an exception; one raised after
// writing has begun leaves what was already written in the output folder.
PublishResult Publish(const PublishOptions& options) {
  if (options.outFolder.empty()) throw std::runtime_error("no output folder given");
  const bool byHand = !options.updateWebsite.empty();
  if (byHand && !options.releaseFolder.empty())
    throw std::runtime_error("an update web page replaces the files; give no release folder");
  if (!byHand && options.releaseFolder.empty()) throw std::runtime_error("no release folder given");
  // Equal means both are empty or both are given, so this one comparison refuses either case.
  if (options.version.empty() == options.versionFrom.empty())
    throw std::runtime_error("give either a version or a program file to read it from");

  PublishResult result;
  result.version = options.version.empty() ? VersionOfProgram(options.versionFrom.string())
                                           : NormalizeVersion(options.version);
  const BaseUrl base = ParseBaseUrl(options.baseUrl.empty() ? DefaultBaseUrl() : options.baseUrl);

  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  CheckExpiry(options, now);
  const bool patching = !options.patches.bases.empty() || options.patches.compress;
  if (byHand && patching)
    throw std::runtime_error("an update web page has no files to patch or compress; give no --patch-from or --compress");
  CheckPatchOptions(options.patches);
  if (options.pruneKeep > 0 && !options.contentAddressed)
    throw std::runtime_error("--prune works on folders published with --content-addressed");

  // The key is read (and its password asked) before anything is written.
  std::optional<SecretKey> key;
  // The caller's askPassword is used when set; otherwise the password comes from the environment
  // or the terminal. The key stays empty for unsigned information, and that decides about signing
  // further down.
  if (!options.signKey.empty())
    key.emplace(LoadSecretKey(options.signKey, options.askPassword ? options.askPassword : [] {
      return PasswordFromEnvironmentOrTerminal("Password of the secret key: ");
    }));

  UpdateInformation information;
  information.currentVersion = result.version;
  information.expires = options.expires;
  if (!options.infoFile.empty()) information.info = InfoValueFromFile(options.infoFile);
  if (byHand) information.updateWebsite = CheckedWebsite(options.updateWebsite);

  std::vector<std::string> files;
  std::vector<FileDigest> digests;
  if (!byHand) {
    ReleaseContent release = ListRelease(options.releaseFolder);
    files = std::move(release.files);
    for (ReleaseLink& link : release.links)
      information.links.emplace_back(std::move(link.path), std::move(link.content));
  }
  // Turns the URL path into a prefix relative to the output folder by dropping its first character
  // and adding a slash: "/files" becomes "files/". An empty path gives an empty prefix, so files
  // land directly in the output folder.
  const std::string filesRoot = base.path.empty() ? "" : base.path.substr(1) + "/";
  for (const std::string& rel : files) {
    const std::string published = filesRoot + rel;
    const std::string info = kUpdateInformationPath;
    // Three clashes are possible: a file at the information file's own path, a file called
    // "update" where its folder must be, and a file below "update/update.php", which would need a
    // folder of that name. With an empty prefix, a release file "update/update.php" is the first
    // case.
    if (published == info || published == "update" || published.rfind(info + "/", 0) == 0)
      throw std::runtime_error("release file '" + rel + "' would collide with the " +
                               "update-information file; choose another base URL path");
    // One digest is added per file in the same order, so digests[i] belongs to files[i]. The
    // storing and patching steps below rely on this pairing.
    digests.push_back(DigestOf(options.releaseFolder / rel));
    information.files.push_back(options.contentAddressed
                                    ? EntryValueAt(base.url + "/" + digests.back().sha256, rel, digests.back())
                                    : EntryValue(base.url, rel, digests.back()));
  }
  // Everything the reader must take in is checked before the folder is written.
  FormatUpdateInformation(information);

  // A content-addressed folder may already hold earlier releases, so it gets its own check instead
  // of the demand that it be empty.
  if (options.contentAddressed) {
    CheckContentAddressedFolder(options.outFolder);
    std::vector<fs::path> sources;
    for (std::size_t i = 0; i < files.size(); ++i) {
      sources.push_back(options.releaseFolder / files[i]);
      result.bytes += digests[i].size;
    }
    result.stored = StoreByHash(sources, digests, options.outFolder / filesRoot);
  } else {
    PrepareOutFolder(options.outFolder);
  }
  // In content-addressed mode the files are stored already, so the loop runs over an empty list.
  for (const std::string& rel : options.contentAddressed ? std::vector<std::string>{} : files) {
    const fs::path target = options.outFolder / (filesRoot + rel);
    fs::create_directories(target.parent_path());
    fs::copy_file(options.releaseFolder / rel, target);
    result.bytes += fs::file_size(target);
  }
  // Content-addressed, patches are made aside and then stored by their hash as well.
  const fs::path patchRoot = options.contentAddressed ? options.outFolder / ".patches-staging" : options.outFolder;
  // Leftovers have to go before WritePatches fills the staging folder, or they would mix with the
  // patches of this run.
  if (options.contentAddressed) fs::remove_all(patchRoot);  // what a cut-off run left
  result.patches = WritePatches(options.patches, options.releaseFolder, files, digests, base, filesRoot, patchRoot);
  std::vector<std::string> patchHashes;
  if (options.contentAddressed)
    patchHashes = AddressPatches(result.patches.values, patchRoot, options.outFolder / filesRoot, base.url,
                                 result.stored);
  information.patches = result.patches.values;

  // Formatted anew because the patch entries were missing from the first pass. Signing must come
  // after this, since the signature covers the final text.
  std::string text = FormatUpdateInformation(information);
  if (key) {
    text = SignInformation(text, *key,
                           options.trustedComment.empty() ? DefaultTrustedComment(now) : options.trustedComment);
    result.keyId = minisign::KeyIdText(key->Public().id);
  }
  // Written last: a folder with the information file is a complete publication.
  result.updateInformation = options.outFolder / kUpdateInformationPath;
  WriteAtomically(result.updateInformation, text);
  // The record lists the hashes of this release's files and of its patches, so that pruning can
  // tell which stored files are still named. It must be written before PruneReleases runs, or the
  // new release would not count among those kept.
  if (options.contentAddressed) {
    ReleaseRecordLine record{result.version, {}};
    for (const FileDigest& digest : digests) record.hashes.push_back(digest.sha256);
    record.hashes.insert(record.hashes.end(), patchHashes.begin(), patchHashes.end());
    RecordRelease(options.outFolder, record);
    if (options.pruneKeep > 0) result.pruned = PruneReleases(options.outFolder, options.outFolder / filesRoot, options.pruneKeep);
  }
  result.files = files.size();
  result.links = information.links.size();
  return result;
}

}  // namespace vel::publish
