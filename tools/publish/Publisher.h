#pragma once
// Publishing a release: the output folder becomes a web server's document root with
//   <out>/update/update.php        the update-information file
//   <out><base URL path>/<path>    each release file, where its download URL points
//   <out><base URL path>/patches/… and <path>.zst   patches and compressed copies, if asked
// so that any static server answers the updater's request and downloads.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/publish/ContentAddressed.h"
#include "tools/publish/ReleasePatches.h"

namespace vel::publish {

struct PublishOptions {
  std::filesystem::path releaseFolder;  // empty only with updateWebsite
  std::filesystem::path outFolder;      // absent or empty
  std::string version;                  // a.b.c.d, or empty to read versionFrom
  std::filesystem::path versionFrom;    // program file whose version the release announces
  std::string baseUrl;                  // empty: DefaultBaseUrl()
  std::filesystem::path infoFile;       // empty: no information text
  std::string updateWebsite;            // set: a page to update from by hand, no files
  std::string expires;                  // set: Expires= of the signed information
  bool noExpires = false;               // signed information without Expires=, by choice
  std::filesystem::path signKey;        // set: sign with this minisign secret key
  std::function<std::string()> askPassword;  // for an encrypted signKey
  std::string trustedComment;           // empty: timestamp and file name
  PatchOptions patches;                 // none: the files only, as plain copies
  bool contentAddressed = false;        // files as <base>/<sha256>, into a folder shared by releases
  std::size_t pruneKeep = 0;            // set: keep the files of this many releases, remove the rest
};

struct PublishResult {
  std::string version;
  std::size_t files = 0;
  std::size_t links = 0;  // symbolic links, published as links
  std::uint64_t bytes = 0;
  std::filesystem::path updateInformation;
  std::string keyId;  // of the signing key; empty when unsigned
  PatchSummary patches;  // values stay in the update information; counts and warnings
  StoredFiles stored;    // content-addressed: files added and already there
  std::size_t pruned = 0;  // files no kept release names, removed
};

// Checks everything before it writes anything (and before it asks for a password);
// throws std::runtime_error with the reason when the release cannot be published.
// Signing needs an expiry that lies ahead, or noExpires. Content-addressed, the output
// folder may hold releases published so before (see ContentAddressed.h).
PublishResult Publish(const PublishOptions& options);

// Where the update-information file lies inside a published folder.
inline constexpr const char* kUpdateInformationPath = "update/update.php";

}  // namespace vel::publish
