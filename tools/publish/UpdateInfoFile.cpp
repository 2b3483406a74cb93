/*
 * Builds the update-information text section by section, checking it against the limits of the
 * updater's reader on the way. A value or key list that is too long throws, so a text is returned
 * only once every check has passed. Files, patches and links are written in the order given.
 */
#include "tools/publish/UpdateInfoFile.h"

#include <stdexcept>

namespace vel::publish {

namespace {

// A value of exactly kMaxValueLength characters passes. A line break is refused because the rest
// of the value would be read as a line of its own.
void CheckValue(const std::string& what, const std::string& value) {
  if (value.size() > kMaxValueLength)
    throw std::runtime_error(what + " is " + std::to_string(value.size()) +
                             " characters long; the updater reads at most " +
                             std::to_string(kMaxValueLength));
  if (value.find_first_of("\r\n") != std::string::npos)
    throw std::runtime_error(what + " contains a line break");
}

}  // namespace

std::string FormatUpdateInformation(const UpdateInformation& information) {
  CheckValue("the information text", information.info);
  CheckValue("the update web page address", information.updateWebsite);

  // Starts at 1 for the list's final terminator; each key then adds its digits and one terminator.
  // Twelve files need 1 + 9 * 2 + 3 * 3 = 28 characters.
  std::size_t keyList = 1;
  for (std::size_t i = 1; i <= information.files.size(); ++i)
    keyList += std::to_string(i).size() + 1;
  if (keyList > kMaxKeyListLength)
    throw std::runtime_error("the release has " + std::to_string(information.files.size()) +
                             " files; the updater reads too few entry keys for that many");

  std::string text = "[General]\n";
  text += "CurrentVersion=" + information.currentVersion + "\n";
  text += "Info=" + information.info + "\n";
  text += "UpdateWebsite=" + information.updateWebsite + "\n";
  if (!information.expires.empty()) text += "Expires=" + information.expires + "\n";
  text += "[UpdateFiles]\n";
  for (std::size_t i = 0; i < information.files.size(); ++i) {
    const std::string key = std::to_string(i + 1);
    CheckValue("the entry for file " + key, information.files[i]);
    text += key + "=" + information.files[i] + "\n";
  }
  if (information.patches.size() > information.files.size())
    throw std::runtime_error("patches are listed for files the release does not have");
  bool anyPatch = false;
  for (const std::string& value : information.patches) anyPatch = anyPatch || !value.empty();
  if (anyPatch) {
    text += "[UpdatePatches]\n";
    for (std::size_t i = 0; i < information.patches.size(); ++i) {
      // Skipping an entry does not shift the numbers, since a key must match its file's key:
      // patches {"", "x"} write only "2=x".
      if (information.patches[i].empty()) continue;
      const std::string key = std::to_string(i + 1);
      CheckValue("the patches of file " + key, information.patches[i]);
      text += key + "=" + information.patches[i] + "\n";
    }
  }
  if (!information.links.empty()) {
    // The same count as for the files, but the keys here are the link paths, so long names use up
    // the list sooner.
    std::size_t linkKeys = 1;
    for (const auto& [path, content] : information.links) linkKeys += path.size() + 1;
    if (linkKeys > kMaxKeyListLength)
      throw std::runtime_error("the names of the release's " + std::to_string(information.links.size()) +
                               " symbolic links are longer than the updater's key list");
    text += "[UpdateLinks]\n";
    for (const auto& [path, content] : information.links) {
      CheckValue("the symbolic link " + path, content);
      text += path + "=" + content + "\n";
    }
  }
  return text;
}

}  // namespace vel::publish
