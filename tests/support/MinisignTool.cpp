/*
 * Turns the four lines of a .minisig text into a [Signature] section and appends it to the content
 * they sign. The content goes to a file first, because MinisignSign works on a path, and without
 * the section, so the signature covers the content alone.
 */
#include "tests/support/MinisignTool.h"

#include <sstream>
#include <vector>

namespace vel::test {

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace

std::string SignatureSectionOf(const std::string& minisig) {
  const std::vector<std::string> lines = Lines(minisig);
  const std::string untrusted = "untrusted comment: ";
  const std::string trusted = "trusted comment: ";
  // Comments lose their prefixes, signatures stay base64. at() throws when a line is missing.
  return "[Signature]\n"
         "UntrustedComment=" + lines.at(0).substr(untrusted.size()) + "\n"
         "Signature=" + lines.at(1) + "\n"
         "TrustedComment=" + lines.at(2).substr(trusted.size()) + "\n"
         "GlobalSignature=" + lines.at(3) + "\n";
}

std::string MinisignSignedAnswer(const MinisignKeys& keys, const TempDir& dir, const std::string& content,
                                 const std::string& trustedComment) {
  const std::string file = dir.Write("answer-to-sign", content);
  return content + SignatureSectionOf(MinisignSign(keys, file, trustedComment));
}

}  // namespace vel::test
