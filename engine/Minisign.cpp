/*
 * Converts minisign public keys and signatures between their base64 text and fixed-size arrays,
 * and checks a signature against a list of keys. The parsers check the decoded length and the
 * two-letter marker before copying fields out, and return nullopt for whatever does not fit; the
 * Format functions rebuild the same layout. A parsed Signature goes to Verify, which needs two
 * signatures to hold: one over the message or its digest, the other over the first signature and
 * the trusted comment.
 */
#include "engine/Minisign.h"

#include <cstring>

namespace vel::minisign {

namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A final line feed adds no empty line: "a\nb\n" gives two lines, "a\n\n" gives "a" and "". The
// views point into text, which must outlive them.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The caller must have made sure that from holds at least at + N bytes.
template <std::size_t N>
void CopyOut(std::array<unsigned char, N>& to, const std::string& from, std::size_t at) {
  std::memcpy(to.data(), from.data() + at, N);
}

// Takes an explicit length because the bytes may include zeros.
std::string Raw(const unsigned char* data, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(data), n);
}

}  // namespace

std::optional<PublicKey> ParsePublicKey(std::string_view base64) {
  std::optional<std::string> raw = crypto::Base64Decode(TrimBlanks(base64));
  // 42 bytes are the 2 of "Ed", 8 of key id and 32 of key, which gives the offsets 2 and 10 below.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return std::nullopt;
  PublicKey key;
  CopyOut(key.id, *raw, 2);
  CopyOut(key.key, *raw, 10);
  return key;
}

std::optional<PublicKey> ParsePublicKeyText(std::string_view text) {
  std::vector<std::string_view> lines = Lines(text);
  while (!lines.empty() && TrimBlanks(lines.back()).empty()) lines.pop_back();
  // Accepts a key file, a comment line followed by the key, or the bare key on one line.
  if (lines.size() == 2 && lines[0].substr(0, kUntrustedPrefix.size()) == kUntrustedPrefix)
    return ParsePublicKey(lines[1]);
  if (lines.size() == 1) return ParsePublicKey(lines[0]);
  return std::nullopt;
}

std::string FormatPublicKey(const PublicKey& key) {
  return crypto::Base64Encode("Ed" + Raw(key.id.data(), key.id.size()) +
                              Raw(key.key.data(), key.key.size()));
}

std::string KeyIdText(const KeyId& id) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  // The id is a little-endian number, so its bytes are printed last to first: 01 02 followed by
  // six zero bytes gives "201".
  for (std::size_t i = id.size(); i-- > 0;) {
    text += kHex[id[i] >> 4];
    text += kHex[id[i] & 0xf];
  }
  // minisign prints the number without leading zeros.
  const std::size_t first = text.find_first_not_of('0');
  return first == std::string::npos ? "0" : text.substr(first);
}

std::optional<Signature> ParseSignature(std::string_view signatureLine, std::string trustedComment,
                                        std::string_view globalSignatureLine) {
  std::optional<std::string> raw = crypto::Base64Decode(TrimBlanks(signatureLine));
  std::optional<std::string> global = crypto::Base64Decode(TrimBlanks(globalSignatureLine));
  // 74 bytes are 2 of marker, 8 of key id and 64 of signature; the global signature is 64 bytes
  // with no marker.
  if (!raw || raw->size() != 74 || !global || global->size() != 64) return std::nullopt;
  Signature s;
  // The case of the second letter tells whether the signature covers the BLAKE2b digest ("ED") or
  // the message itself ("Ed").
  if (raw->compare(0, 2, "ED") == 0) {
    s.prehashed = true;
  } else if (raw->compare(0, 2, "Ed") == 0) {
    s.prehashed = false;
  } else {
    return std::nullopt;
  }
  CopyOut(s.keyId, *raw, 2);
  CopyOut(s.signature, *raw, 10);
  CopyOut(s.globalSignature, *global, 0);
  s.trustedComment = std::move(trustedComment);
  return s;
}

std::optional<Signature> ParseSignatureFile(std::string_view text, std::string* untrustedComment) {
  std::vector<std::string_view> lines = Lines(text);
  // Tolerates one blank line at the end, but not more.
  if (lines.size() == 5 && lines[4].empty()) lines.pop_back();
  if (lines.size() != 4 || lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix ||
      lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix)
    return std::nullopt;
  // Filled in before the base64 is parsed, so it may be set even when the result is nullopt.
  if (untrustedComment) *untrustedComment = std::string(lines[0].substr(kUntrustedPrefix.size()));
  // The comment is passed on untrimmed, since Verify needs exactly the bytes that were signed.
  return ParseSignature(lines[1], std::string(lines[2].substr(kTrustedPrefix.size())), lines[3]);
}

std::string FormatSignatureLine(const Signature& s) {
  return crypto::Base64Encode(std::string(s.prehashed ? "ED" : "Ed") + Raw(s.keyId.data(), s.keyId.size()) +
                              Raw(s.signature.data(), s.signature.size()));
}

std::string FormatGlobalSignatureLine(const Signature& s) {
  return crypto::Base64Encode(Raw(s.globalSignature.data(), s.globalSignature.size()));
}

VerifyOutcome Verify(std::string_view message, const Signature& signature,
                     const std::vector<PublicKey>& keys) {
  // A named local, because signedBytes is only a view of it and is used until the loop ends.
  const std::string digest = signature.prehashed ? crypto::Blake2b(message, 64) : std::string();
  const std::string_view signedBytes = signature.prehashed ? std::string_view(digest) : message;
  const std::string global = Raw(signature.signature.data(), signature.signature.size()) +
                             signature.trustedComment;
  // Remains the answer when no key has the signature's id.
  VerifyOutcome outcome = VerifyOutcome::UnknownKey;
  // Key ids are not secret and may collide; every key with the id gets its chance.
  for (const PublicKey& key : keys) {
    if (key.id != signature.keyId) continue;
    // The trusted comment is only looked at once the message signature holds.
    if (!crypto::Ed25519Verify(signature.signature, signedBytes, key.key)) {
      outcome = VerifyOutcome::BadSignature;
    } else if (!crypto::Ed25519Verify(signature.globalSignature, global, key.key)) {
      outcome = VerifyOutcome::BadTrustedComment;
    } else {
      return VerifyOutcome::Valid;
    }
  }
  // With several matching keys and none valid, the last one tried decides the outcome.
  return outcome;
}

}  // namespace vel::minisign
