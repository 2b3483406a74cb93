/*
 * Cuts an answer at its signature section, checks the section's form and has minisign verify the
 * bytes before it. Splitting records the section's lines and the first problem of form; the check
 * then parses those lines and verifies, and gives out the signed part only when the outcome is
 * Valid. The signed part is a view into the caller's answer, so that buffer must outlive the
 * result.
 */
#include "engine/Signature.h"

#include <optional>
#include <stdexcept>

namespace vel {

namespace {

constexpr std::size_t kShownChars = 40;

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A line of the answer as it may appear in a message box: printable ASCII, shortened.
std::string Shown(std::string_view line) {
  std::string out;
  for (unsigned char c : line.substr(0, kShownChars)) out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  if (line.size() > kShownChars) out += "...";
  return out;
}

struct Line {
  std::string_view text;  // without line break
  std::size_t begin = 0;  // offset of its first byte
};

SignatureCheck Refused(SignatureProblem kind, std::string reason) {
  SignatureCheck check;
  check.kind = kind;
  check.reason = std::move(reason);
  return check;
}

// Moves pos past the line break and leaves begin as an offset into the whole answer: "a\r\nb"
// gives "a" at 0, then "b" at 3. After a last line without a break pos is one past the size, which
// the first test also takes as the end.
std::optional<Line> NextLine(std::string_view answer, std::size_t& pos) {
  if (pos >= answer.size()) return std::nullopt;
  Line line;
  line.begin = pos;
  std::size_t end = answer.find('\n', pos);
  if (end == std::string_view::npos) end = answer.size();
  line.text = answer.substr(pos, end - pos);
  if (!line.text.empty() && line.text.back() == '\r') line.text.remove_suffix(1);
  pos = end + 1;
  return line;
}

}  // namespace

SignatureSection SplitSignatureSection(std::string_view answer) {
  SignatureSection section;
  section.signedPart = answer;
  std::size_t pos = 0;
  std::optional<Line> line;
  while ((line = NextLine(answer, pos)))
    if (SameName(TrimBlanks(line->text), "[Signature]")) break;
  if (!line) return section;
  section.present = true;
  // The cut is at the start of the section's line, so the line break before it counts as signed:
  // "x=1\n[Signature]" leaves the four bytes "x=1\n".
  section.signedPart = answer.substr(0, line->begin);

  struct Key {
    std::string_view name;
    std::string* value;
    bool seen = false;
  };
  // The order matters: the completeness test below picks the three required keys by index.
  Key keys[] = {{"UntrustedComment", &section.untrustedComment},
                {"Signature", &section.signatureLine},
                {"TrustedComment", &section.trustedComment},
                {"GlobalSignature", &section.globalSignatureLine}};
  while ((line = NextLine(answer, pos))) {
    const std::string_view text = TrimBlanks(line->text);
    if (text.empty()) continue;
    // Splits the untrimmed line at its first '=', so base64 padding stays in the value, and so do
    // blanks around a trusted comment, which is signed byte for byte.
    const std::size_t eq = line->text.find('=');
    Key* key = nullptr;
    if (eq != std::string_view::npos)
      for (Key& k : keys)
        if (SameName(TrimBlanks(line->text.substr(0, eq)), k.name)) key = &k;
    if (!key || key->seen) {
      // Only the first surplus line is reported; reading goes on so that the remaining keys are
      // still filled in.
      if (section) {
        section.kind = SignatureProblem::Surplus;
        section.reason = "Nach der Signatur der Update-Informationen folgt weiterer Inhalt (\"" +
                         Shown(text) + "\").";
      }
      continue;
    }
    key->seen = true;
    *key->value = std::string(line->text.substr(eq + 1));
  }
  // A missing UntrustedComment is accepted, and a Surplus found earlier is not overwritten.
  if (section && !(keys[1].seen && keys[2].seen && keys[3].seen)) {
    section.kind = SignatureProblem::Incomplete;
    section.reason = "Die Signatur der Update-Informationen ist unvollständig.";
  }
  return section;
}

// The text before this section must end in a line break, or its opening line is not recognised;
// that break has to be among the signed bytes.
std::string FormatSignatureSection(const minisign::Signature& signature,
                                   const std::string& untrustedComment) {
  return "[Signature]\n"
         "UntrustedComment=" + untrustedComment + "\n"
         "Signature=" + minisign::FormatSignatureLine(signature) + "\n"
         "TrustedComment=" + signature.trustedComment + "\n"
         "GlobalSignature=" + minisign::FormatGlobalSignatureLine(signature) + "\n";
}

SignatureCheck CheckAnswerSignature(std::string_view answer,
                                    const std::vector<minisign::PublicKey>& keys) {
  const SignatureSection section = SplitSignatureSection(answer);
  // Asked first because an answer without the section has no problem recorded in kind.
  if (!section.present)
    return Refused(SignatureProblem::Unsigned, "Die Update-Informationen sind nicht signiert.");
  if (!section) return Refused(section.kind, section.reason);
  const std::optional<minisign::Signature> signature = minisign::ParseSignature(
      section.signatureLine, section.trustedComment, section.globalSignatureLine);
  if (!signature)
    return Refused(SignatureProblem::Damaged, "Die Signatur der Update-Informationen ist beschädigt.");
  switch (minisign::Verify(section.signedPart, *signature, keys)) {
    case minisign::VerifyOutcome::Valid: {
      SignatureCheck check;
      check.signedPart = section.signedPart;
      return check;
    }
    case minisign::VerifyOutcome::UnknownKey:
      return Refused(SignatureProblem::UnknownKey, "Die Update-Informationen sind mit einem unbekannten Schlüssel (" +
                                                       minisign::KeyIdText(signature->keyId) + ") signiert.");
    case minisign::VerifyOutcome::BadSignature:
      return Refused(SignatureProblem::BadSignature,
                     "Die Signatur der Update-Informationen ist ungültig: "
                     "ihr Inhalt wurde nach dem Signieren verändert.");
    case minisign::VerifyOutcome::BadTrustedComment:
      return Refused(SignatureProblem::BadTrustedComment,
                     "Der signierte Kommentar der Update-Informationen wurde verändert.");
  }
  // Reached only if Verify returns a value outside the four cases; throwing keeps that from
  // passing as accepted.
  throw std::logic_error("minisign::Verify gave an outcome without a meaning");
}

}  // namespace vel
