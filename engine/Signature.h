#pragma once
// The signature an update-information answer carries: a last section [Signature] whose
// keys hold the lines of a minisign signature over every byte before the line that
// opens the section. Old wizards ignore the unknown section; this one reads only the
// bytes that were signed.
//
//   [Signature]
//   UntrustedComment=signature from minisign secret key
//   Signature=RUQ...
//   TrustedComment=timestamp:1767225600	file:update.php	hashed
//   GlobalSignature=...

#include <string>
#include <string_view>
#include <vector>

#include "engine/Minisign.h"
#include "platform/Outcome.h"

namespace vel {

// Why an answer's signature is not accepted.
enum class SignatureProblem {
  None,
  Unsigned,           // no section [Signature]
  Surplus,            // the section holds more than the four keys, each once
  Incomplete,         // the section lacks Signature, TrustedComment or GlobalSignature
  Damaged,            // the signature lines do not read as a minisign signature
  UnknownKey,         // signed by none of the keys
  BadSignature,       // the signed part was changed after signing
  BadTrustedComment,  // the trusted comment was changed after signing
};

// The section as it was found; kind and reason say when it is not exactly the four keys
// (Surplus, Incomplete). An answer without one is no problem of the section.
struct SignatureSection : Outcome<SignatureProblem> {
  bool present = false;          // a line "[Signature]" was found
  std::string_view signedPart;   // the bytes before it; the whole answer without one
  std::string untrustedComment;
  std::string signatureLine;
  std::string trustedComment;    // exactly the bytes after "TrustedComment="
  std::string globalSignatureLine;
};

// Splits at the first line that reads "[Signature]" (any case, blanks around). Only
// blank lines and the four keys, each once, may follow it.
SignatureSection SplitSignatureSection(std::string_view answer);

// The section's text for a signature, lines ending in "\n".
std::string FormatSignatureSection(const minisign::Signature& signature,
                                   const std::string& untrustedComment);

// kind and reason (German) when the signature is not accepted.
struct SignatureCheck : Outcome<SignatureProblem> {
  std::string_view signedPart;   // what may be read, when accepted
};

// Whether the answer carries a valid signature by one of the keys.
SignatureCheck CheckAnswerSignature(std::string_view answer,
                                    const std::vector<minisign::PublicKey>& keys);

}  // namespace vel
