/*
 * Reads, writes and uses minisign secret keys. Parse and Format are counterparts over one binary
 * layout of 158 bytes: a readable head with the scheme marks, the salt and the scrypt limits, then
 * a block of key id, key and checksum that is encrypted when there is a password. Sign uses the
 * key held in the object, and Public gives out its public half. Buffers that held key material are
 * wiped once they have served, and the destructor wipes the key itself.
 */
#include "tools/publish/SecretKey.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace vel::publish {

namespace {

// Before the salt stand three marks of two bytes: "Ed" at 0, the password scheme at 2 and "B2" at
// 4. The salt takes 32 bytes, each limit 8.
constexpr std::size_t kSaltAt = 6, kOpsAt = 38, kMemAt = 46, kKeyNumAt = 54;
// Key id, secret key, checksum.
constexpr std::size_t kKeyNumSize = 8 + 64 + 32;
constexpr std::size_t kFileSize = kKeyNumAt + kKeyNumSize;  // 158

std::uint64_t ReadLe(const std::string& raw, std::size_t at) {
  std::uint64_t v = 0;
  // Goes from the highest byte down. The cast keeps bytes above 0x7f from being sign-extended into
  // the upper bits.
  for (std::size_t i = 8; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(raw[at + i]);
  return v;
}

void WriteLe(std::string& raw, std::size_t at, std::uint64_t v) {
  for (std::size_t i = 0; i < 8; ++i) raw[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Covers the "Ed" mark and the id as well as the key, so a change to the id is noticed too.
std::string Checksum(const minisign::KeyId& id, const crypto::Ed25519SecretKey& key) {
  std::string data = "Ed";
  data.append(reinterpret_cast<const char*>(id.data()), id.size());
  data.append(reinterpret_cast<const char*>(key.data()), key.size());
  std::string sum = crypto::Blake2b(data, 32);
  crypto::Wipe(data.data(), data.size());
  return sum;
}

// The key file's bytes, base64 decoded; the comment line is not part of the key.
std::string KeyBytes(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Empty lines are skipped, so a trailing newline does not count as a third line.
    if (!line.empty()) lines.push_back(line);
    pos = end + 1;
  }
  if (lines.size() != 2 || lines[0].rfind("untrusted comment: ", 0) != 0)
    throw std::runtime_error("is not a minisign secret key file (two lines: a comment and the key)");
  std::optional<std::string> raw = crypto::Base64Decode(lines[1]);
  // The scheme at offset 2 is left to Parse, which has its own message for it. The exact size
  // makes the fixed offsets used later valid.
  if (!raw || raw->size() != kFileSize || raw->compare(0, 2, "Ed") != 0 || raw->compare(4, 2, "B2") != 0)
    throw std::runtime_error("is not a minisign Ed25519 secret key");
  return *raw;
}

}  // namespace

// The key is copied and then wiped in the source, so a move leaves just one object holding it.
SecretKey::SecretKey(SecretKey&& other) noexcept : id_(other.id_), key_(other.key_) {
  crypto::Wipe(other.key_.data(), other.key_.size());
}

SecretKey::~SecretKey() { crypto::Wipe(key_.data(), key_.size()); }

SecretKey SecretKey::Generate() {
  SecretKey k;
  k.key_ = crypto::Ed25519NewSecretKey();
  const std::string id = crypto::RandomBytes(8);
  std::memcpy(k.id_.data(), id.data(), 8);
  return k;
}

SecretKey SecretKey::Parse(const std::string& text, const std::function<std::string()>& askPassword) {
  std::string raw = KeyBytes(text);
  const std::string kdf = raw.substr(2, 2);
  const bool encrypted = kdf == "Sc";
  if (!encrypted && kdf != std::string(2, '\0'))
    throw std::runtime_error("uses a password scheme other than scrypt");
  if (encrypted) {
    // The password is asked for only here; a key without one never calls askPassword.
    std::string password = askPassword();
    std::optional<std::string> stream = crypto::Scrypt(password, raw.substr(kSaltAt, 32), ReadLe(raw, kOpsAt),
                                                       ReadLe(raw, kMemAt), kKeyNumSize);
    crypto::Wipe(password.data(), password.size());
    if (!stream) throw std::runtime_error("cannot be decrypted: its scrypt limits are out of range or memory is short");
    // XOR with the same stream both encrypts and decrypts. A wrong password raises no error at
    // this point; it yields garbage that the checksum test catches.
    for (std::size_t i = 0; i < kKeyNumSize; ++i) raw[kKeyNumAt + i] ^= (*stream)[i];
    crypto::Wipe(stream->data(), stream->size());
  }
  SecretKey k;
  std::memcpy(k.id_.data(), raw.data() + kKeyNumAt, 8);
  std::memcpy(k.key_.data(), raw.data() + kKeyNumAt + 8, 64);
  const std::string stored = raw.substr(kKeyNumAt + 72, 32);
  // Wiped before the tests that can throw; from here on the key lives in k, whose destructor wipes
  // it on every way out.
  crypto::Wipe(raw.data(), raw.size());
  // minisign leaves the checksum of a key without password empty.
  const bool checksumKept = encrypted || stored != std::string(32, '\0');
  if (checksumKept && stored != Checksum(k.id_, k.key_))
    throw std::runtime_error(encrypted ? "cannot be decrypted: wrong password" : "is damaged (checksum mismatch)");
  // The 64 key bytes are a 32-byte seed followed by the public key. Deriving the public half again
  // also checks keys that carry no checksum.
  const crypto::Ed25519PublicKey derived = crypto::Ed25519PublicOf(k.key_);
  if (std::memcmp(derived.data(), k.key_.data() + 32, 32) != 0)
    throw std::runtime_error("is damaged (its public half does not match)");
  return k;
}

minisign::PublicKey SecretKey::Public() const {
  minisign::PublicKey p;
  p.id = id_;
  std::memcpy(p.key.data(), key_.data() + 32, 32);
  return p;
}

std::string SecretKey::Format(const std::string& password, std::uint64_t opslimit, std::uint64_t memlimit) const {
  // Without a password the scheme, salt and limits stay zero, which Parse takes as "not
  // encrypted".
  std::string raw(kFileSize, '\0');
  raw.replace(0, 2, "Ed");
  raw.replace(4, 2, "B2");
  std::string keyNum(reinterpret_cast<const char*>(id_.data()), 8);
  keyNum.append(reinterpret_cast<const char*>(key_.data()), 64);
  keyNum += Checksum(id_, key_);
  if (!password.empty()) {
    raw.replace(2, 2, "Sc");
    const std::string salt = crypto::RandomBytes(32);
    raw.replace(kSaltAt, 32, salt);
    // Stored in the clear beside the salt, since Parse needs the same values to derive the same
    // stream.
    WriteLe(raw, kOpsAt, opslimit);
    WriteLe(raw, kMemAt, memlimit);
    std::optional<std::string> stream = crypto::Scrypt(password, salt, opslimit, memlimit, kKeyNumSize);
    if (!stream) throw std::runtime_error("cannot derive a key from the password (memory short?)");
    for (std::size_t i = 0; i < kKeyNumSize; ++i) keyNum[i] ^= (*stream)[i];
    crypto::Wipe(stream->data(), stream->size());
  }
  raw.replace(kKeyNumAt, kKeyNumSize, keyNum);
  crypto::Wipe(keyNum.data(), keyNum.size());
  std::string text = "untrusted comment: minisign encrypted secret key\n" + crypto::Base64Encode(raw) + "\n";
  crypto::Wipe(raw.data(), raw.size());
  return text;
}

minisign::Signature SecretKey::Sign(std::string_view message, const std::string& trustedComment) const {
  minisign::Signature s;
  s.prehashed = true;
  s.keyId = id_;
  // Signs the 64-byte BLAKE2b hash and not the message, which prehashed tells the verifier.
  s.signature = crypto::Ed25519Sign(crypto::Blake2b(message, 64), key_);
  s.trustedComment = trustedComment;
  // The second signature covers the first one plus the trusted comment, so the comment cannot be
  // changed or moved to another signature. It therefore has to be made last.
  std::string global(reinterpret_cast<const char*>(s.signature.data()), s.signature.size());
  global += trustedComment;
  s.globalSignature = crypto::Ed25519Sign(global, key_);
  return s;
}

std::string FormatPublicKeyFile(const minisign::PublicKey& key) {
  return "untrusted comment: minisign public key " + minisign::KeyIdText(key.id) + "\n" +
         minisign::FormatPublicKey(key) + "\n";
}

}  // namespace vel::publish
