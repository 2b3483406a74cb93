/*
 * Builds the value of an [UpdateFiles] entry from a release path, an address and a digest.
 * CheckEntryName is the gate: the two value functions join their pieces without escaping or
 * checking the target, so a caller has to ask it first. EntryValue derives the address from the
 * path and hands over to EntryValueAt, which takes any address.
 */
#include "tools/publish/FileEntry.h"

#include "engine/UpdateRequest.h"

namespace vel::publish {

Outcome<NameProblem> CheckEntryName(const std::string& relPath) {
  using Check = Outcome<NameProblem>;
  // Unsigned, because with a signed char the bytes of UTF-8 letters would be negative and pass for
  // control characters below 0x20.
  for (unsigned char c : relPath) {
    if (c < 0x20 || c == 0x7f)
      return Check::Failed(NameProblem::ControlCharacter,
                           "contains a control character such as a line break, which would end the entry's line");
    if (c == ';')
      return Check::Failed(NameProblem::Semicolon,
                           "contains ';', which separates an entry's download address from its target");
    if (c == '\\')
      return Check::Failed(NameProblem::Backslash,
                           "contains '\\', which the update information uses as the folder separator");
    if (c == ':')
      return Check::Failed(NameProblem::Colon,
                           "contains ':', which the installer reads as the end of a drive or folder part");
  }
  // The updater replaces every occurrence in the target, so none but the leading one
  // may appear, not even one that starts inside it.
  if (("%VELLUMARK_PATH%" + relPath).find("%VELLUMARK_PATH%", 1) != std::string::npos)
    return Check::Failed(NameProblem::Placeholder,
                         "would form %VELLUMARK_PATH%, which the updater replaces by the program folder");
  // Only a blank at the very end is refused; blanks elsewhere in the path are allowed.
  if (!relPath.empty() && relPath.back() == ' ')
    return Check::Failed(NameProblem::TrailingBlank, "ends with a blank, which the INI reader drops from the entry");
  return {};
}

std::string UrlPathEncode(const std::string& relPath) { return PercentEncode(relPath, "/"); }

std::string EntryValue(const std::string& baseUrl, const std::string& relPath,
                       const FileDigest& digest) {
  // Only the address is encoded, the target keeps the plain name: "a b/c.txt" is fetched from
  // baseUrl/a%20b/c.txt and written to %VELLUMARK_PATH%a b\c.txt.
  return EntryValueAt(baseUrl + "/" + UrlPathEncode(relPath), relPath, digest);
}

std::string EntryValueAt(const std::string& url, const std::string& relPath, const FileDigest& digest) {
  std::string target = relPath;
  // Cannot confuse two names, as CheckEntryName refuses a path that already holds a backslash.
  for (char& c : target)
    if (c == '/') c = '\\';
  return url + ";%VELLUMARK_PATH%" + target + ";" + digest.sha256 + ";" + std::to_string(digest.size);
}

}  // namespace vel::publish
