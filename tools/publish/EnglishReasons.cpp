/*
 * Puts the engine's refusals into English. Each overload of EnglishReason switches on the
 * refusal's kind and picks a sentence; for patches and links, where one kind covers several
 * faults, it also searches the German reason for telling words. Key and Detail cut the named
 * entry, line or key id out of that reason, and Ending translates its closing words through a
 * table. The German strings here therefore have to match the engine's wording byte for byte: when
 * a reason is reworded there, the sentence chosen here changes without an error.
 */
#include "tools/publish/EnglishReasons.h"

#include <utility>
#include <vector>

namespace vel::publish {

namespace {

// The first quoted detail of a reason ("..." or, failing that, (...)), quotes kept off.
std::string Detail(const std::string& reason) {
  // Takes everything from the first quote to the last, so a detail that holds quotes itself stays
  // whole: x "a"b" y gives a"b.
  const std::size_t open = reason.find('"');
  if (open != std::string::npos) {
    const std::size_t close = reason.rfind('"');
    // With a single quote in the text, find and rfind meet at the same place; the search then goes
    // on to the parentheses.
    if (close > open) return reason.substr(open + 1, close - open - 1);
  }
  // First opening to last closing parenthesis, so nested ones stay in the detail: x (a(b)) y gives
  // a(b).
  const std::size_t paren = reason.find('(');
  const std::size_t end = reason.rfind(')');
  if (paren != std::string::npos && end != std::string::npos && end > paren)
    return reason.substr(paren + 1, end - paren - 1);
  return "";
}

// The detail of an entry's reason: its key, between the first two quotes.
std::string Key(const std::string& reason) {
  // Unlike Detail, this stops at the second quote, so something quoted later in the sentence does
  // not run into the key: "a" x "b" gives a here, but a" x "b from Detail.
  const std::size_t open = reason.find('"');
  if (open == std::string::npos) return "";
  const std::size_t close = reason.find('"', open + 1);
  if (close == std::string::npos) return "";
  return reason.substr(open + 1, close - open - 1);
}

bool EndsWith(const std::string& text, std::string_view tail) {
  // The size test has to come first: the sizes are unsigned, and for a text shorter than tail the
  // subtraction would wrap round to a huge position, at which compare throws.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// What the reason's sentence says after naming its entry, in English; fallback when
// the ending is none of these.
std::string Ending(const std::string& reason, const std::vector<std::pair<std::string_view, std::string_view>>& table,
                   std::string_view fallback) {
  // The first match wins. No ending in the two tables is the tail of another in the same table, so
  // their order does not matter now; a new, shorter ending that is such a tail has to stand after
  // the longer one.
  for (const auto& [german, english] : table)
    if (EndsWith(reason, german)) return std::string(english);
  return std::string(fallback);
}

// Endings of reasons about one entry of [UpdatePatches]. The full stop belongs to the match: it
// keeps the plain SHA-256 ending apart from the one about the base file, which goes on after the
// same words. The umlauts are compared as bytes, so this source and the engine's need the same
// encoding.
const std::vector<std::pair<std::string_view, std::string_view>> kPatchEndings = {
    {"kommt mehrfach vor.", "appears more than once"},
    {"nennt keinen Eintrag der Dateiliste.", "names no entry of [UpdateFiles]"},
    {"gehört zu einem Eintrag, der nicht Größe und Prüfsumme der Datei nennt.",
     "belongs to an entry without size and SHA-256"},
    {"ist länger, als er gelesen werden kann.", "is longer than the wizard reads"},
    {"besteht nicht aus Gruppen von je vier Angaben (Adresse;Ausgangsdatei;Größe;Prüfsumme).",
     "is not made of groups of four pieces (URL;base SHA-256;size;SHA-256)"},
    {"nennt keine Adresse.", "has a group without a URL"},
    {"hat keine gültige SHA-256-Prüfsumme der Ausgangsdatei.", "has an invalid SHA-256 of the base file"},
    {"nennt die neue Datei selbst als Ausgangsdatei.", "names the new file itself as its base"},
    {"hat keine gültige Größe.", "has an invalid size"},
    {"hat keine gültige SHA-256-Prüfsumme.", "has an invalid SHA-256"},
};

// The same for [UpdateLinks]. It needs its own table even for shared faults, because the German
// pronoun differs ("als sie" here, "als er" for a patch entry).
const std::vector<std::pair<std::string_view, std::string_view>> kLinkEndings = {
    {"kommt mehrfach vor.", "appears more than once"},
    {"ist länger, als sie gelesen werden kann.", "is longer than the wizard reads"},
    {"hat keinen gültigen Pfad.", "has an invalid path"},
    {"liegt im Ordner des Updates.", "lies in the update's staging folder"},
    {"hat kein gültiges relatives Ziel.", "has no valid relative target"},
    {"zeigt aus dem Programmverzeichnis hinaus.", "points out of the program folder"},
    {"zeigt in den Ordner des Updates.", "points into the update's staging folder"},
    {"zeigt auf das Programmverzeichnis selbst.", "points at the program folder itself"},
    {"ist auch als Datei aufgeführt.", "is also listed as a file"},
};

}  // namespace

// An empty result means there is nothing to refuse. The switch has no default, so a compiler that
// checks enum switches can point out a kind added later; the return after it serves a value that
// matches no case.
std::string EnglishReason(const SignatureCheck& check) {
  switch (check.kind) {
    case SignatureProblem::None:
      return "";
    case SignatureProblem::Unsigned:
      return "the update information is not signed (no [Signature] section)";
    case SignatureProblem::Surplus:
      return "content follows the signature of the update information (\"" + Detail(check.reason) + "\")";
    case SignatureProblem::Incomplete:
      return "the signature is incomplete (Signature, TrustedComment or GlobalSignature missing)";
    case SignatureProblem::Damaged:
      return "the signature lines do not read as a minisign signature";
    case SignatureProblem::UnknownKey:
      // Detail prefers quotes to parentheses, so a key id given in parentheses is found only while
      // the reason quotes nothing before or after it.
      return "the update information is signed by another key (" + Detail(check.reason) + ")";
    case SignatureProblem::BadSignature:
      return "the signature does not match: the signed part was changed after signing";
    case SignatureProblem::BadTrustedComment:
      return "the trusted comment was changed after signing";
  }
  return "the signature is refused";
}

// The sentences are built from the kind and the value as it was written; the German reason is not
// consulted here.
std::string EnglishReason(const ExpiryCheck& check, std::string_view expires) {
  switch (check.kind) {
    case ExpiryKind::InForce:
      return "";
    case ExpiryKind::Unreadable:
      return "Expires=" + std::string(expires) + " is neither YYYY-MM-DD nor YYYY-MM-DDTHH:MM:SSZ";
    case ExpiryKind::Expired:
      return "the update information expired at " + std::string(expires) + " (Expires=)";
  }
  return "Expires= is refused";
}

std::string EnglishReason(const FileEntries& entries) {
  const std::string& r = entries.reason;
  // Built ahead of the switch for the cases that speak of one entry: key 12 gives entry "12" of
  // [UpdateFiles], followed by the case's own ending. For a reason without quotes Key gives an
  // empty string, which does no harm in the cases that leave this prefix unused.
  const std::string entry = "entry \"" + Key(r) + "\" of [UpdateFiles] ";
  switch (entries.kind) {
    case FileListProblem::None:
      return "";
    case FileListProblem::TooLong:
      return "[UpdateFiles] has more entries than the wizard reads; part of the release would not be offered";
    case FileListProblem::Repeated:
      return "the update information holds [UpdateFiles] more than once";
    case FileListProblem::StrayLine:
      // Detail and not Key, since a stray line can contain quotes of its own and is to be shown up
      // to its last one.
      return "[UpdateFiles] holds a line that is no entry (\"" + Detail(r) + "\")";
    case FileListProblem::DuplicateKey:
      return entry + "appears more than once";
    case FileListProblem::NoTarget:
      return entry + "names no target file";
    case FileListProblem::Unchecked:
      return entry + "does not list the file's size and SHA-256";
    case FileListProblem::BadHash:
      return entry + "has an invalid SHA-256";
    case FileListProblem::BadSize:
      return entry + "has an invalid size";
    case FileListProblem::BadPatch:
      // One kind stands for four situations, told apart by words in the reason. The test for a
      // single entry comes first, so that its quoted key cannot be mistaken for the words the
      // later tests look for.
      if (r.find("Patch-Eintrag") != std::string::npos)
        return "entry \"" + Key(r) + "\" of [UpdatePatches] " +
               Ending(r, kPatchEndings, "cannot be used as written");
      if (r.find("mehr als einmal") != std::string::npos)
        return "the update information holds [UpdatePatches] more than once";
      if (r.find("kein Eintrag") != std::string::npos)
        return "[UpdatePatches] holds a line that is no entry (\"" + Detail(r) + "\")";
      // Reached by elimination: a BadPatch reason with none of the words above is reported as a
      // section that is too long.
      return "[UpdatePatches] is longer than the wizard reads";
    case FileListProblem::BadLink:
      // Here the words have to open the reason; the same words further on, say inside a quoted
      // line, do not count.
      if (r.find("Die Verknüpfung") == 0)
        return "link \"" + Key(r) + "\" of [UpdateLinks] " + Ending(r, kLinkEndings, "cannot be used as written");
      if (r.find("mehr als einmal") != std::string::npos)
        return "the update information holds [UpdateLinks] more than once";
      if (r.find("kein Eintrag") != std::string::npos)
        return "[UpdateLinks] holds a line that is no entry (\"" + Detail(r) + "\")";
      return "[UpdateLinks] is longer than the wizard reads";
  }
  return "the file list is refused";
}

}  // namespace vel::publish
