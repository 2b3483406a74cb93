// The Windows tests: minisign's keys and signatures made in-process with libgcrypt, in
// exactly the files and lines the minisign program writes.
#include <gcrypt.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "tests/support/MinisignTool.h"

namespace vel::test {

namespace {

// Owns an S-expression, so that a throw halfway through a function still releases it.
struct SexpDeleter {
  void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpDeleter>;

// libgcrypt wants the version check first and INITIALIZATION_FINISHED last, once per process.
// MinisignSign need not call this: without an earlier MinisignKeyPair it finds no key and throws
// before using the library.
void Ready() {
  static std::once_flag once;
  std::call_once(once, [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

// Packs three bytes into 24 bits and writes them as four 6-bit characters, with '=' for absent
// bytes. The two bytes "Ed" give 0x456400, so the indexes 17, 22 and 16 and one pad: "RWQ=".
std::string Base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// Finds the sublist called name and copies its element 1, the value after the name. The explicit
// length matters, as key and signature bytes may contain zeros.
std::string Token(gcry_sexp_t list, const char* name) {
  Sexp token(gcry_sexp_find_token(list, name, 0));
  if (!token) throw std::runtime_error(std::string("libgcrypt: no ") + name);
  std::size_t length = 0;
  const char* data = gcry_sexp_nth_data(token.get(), 1, &length);
  if (!data) throw std::runtime_error(std::string("libgcrypt: empty ") + name);
  return std::string(data, length);
}

std::string Digest(int algo, const std::string& data) {
  std::string out(gcry_md_get_algo_dlen(algo), '\0');
  gcry_md_hash_buffer(algo, out.data(), data.data(), data.size());
  return out;
}

// A key of this process: its id, seed and public half, by its secret key file's name.
struct Key {
  std::string id;  // 8 bytes
  std::string seed;
  std::string publicKey;
};

// Guards keys. Signing looks the key up here and does not read the secret key file back.
std::mutex keysMu;
std::map<std::string, Key> keys;

// Returns the 64-byte signature, R followed by S. Each result in raw passes to a Sexp before raw
// is used again.
std::string Ed25519Sign(const Key& key, const std::string& message) {
  gcry_sexp_t raw = nullptr;
  if (gcry_sexp_build(&raw, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))",
                      static_cast<int>(key.publicKey.size()), key.publicKey.data(),
                      static_cast<int>(key.seed.size()), key.seed.data()) != 0)
    throw std::runtime_error("libgcrypt: secret key");
  Sexp secret(raw);
  if (gcry_sexp_build(&raw, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.data()) != 0)
    throw std::runtime_error("libgcrypt: data");
  Sexp data(raw);
  if (gcry_pk_sign(&raw, data.get(), secret.get()) != 0) throw std::runtime_error("libgcrypt: signing failed");
  Sexp signature(raw);
  return Token(signature.get(), "r") + Token(signature.get(), "s");
}

// Reads the id as a little-endian number and prints it in hex without leading zeros: bytes 01 02
// and six zeros give "201". The buffer fits 16 digits and the terminator.
std::string KeyIdText(const std::string& id) {
  std::uint64_t n = 0;
  for (int i = 7; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(id[static_cast<std::size_t>(i)]);
  char text[17];
  std::snprintf(text, sizeof text, "%" PRIX64, n);
  return text;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

// Makes the pair, writes both files and then remembers the key for MinisignSign. A failed write
// throws before the key is stored.
MinisignKeys MinisignKeyPair(const TempDir& dir, const std::string& name) {
  Ready();
  gcry_sexp_t raw = nullptr;
  if (gcry_sexp_build(&raw, nullptr, "(genkey (ecc (curve Ed25519) (flags eddsa)))") != 0)
    throw std::runtime_error("libgcrypt: key parameters");
  Sexp parameters(raw);
  if (gcry_pk_genkey(&raw, parameters.get()) != 0) throw std::runtime_error("libgcrypt: no key made");
  Sexp pair(raw);
  Sexp secret(gcry_sexp_find_token(pair.get(), "private-key", 0));
  Key key;
  key.seed = Token(secret.get(), "d");
  key.publicKey = Token(secret.get(), "q");
  // The key formats below need the bare 32 bytes.
  if (key.publicKey.size() == 33 && key.publicKey[0] == 0x40) key.publicKey.erase(0, 1);  // native point prefix
  key.id.resize(8);
  gcry_randomize(key.id.data(), key.id.size(), GCRY_STRONG_RANDOM);

  MinisignKeys files{dir.File(name + ".pub"), dir.File(name + ".key"), ""};
  // 2 + 8 + 32 = 42 bytes, which become 56 characters without padding.
  files.publicKey = Base64("Ed" + key.id + key.publicKey);
  WriteText(files.publicKeyFile, "untrusted comment: minisign public key " + KeyIdText(key.id) + "\n" +
                                     files.publicKey + "\n");
  // Unencrypted (-W): algorithm, no KDF, checksum BLAKE2b-256 over algorithm, id and key.
  const std::string secretKey = key.seed + key.publicKey;
  const std::string checksum = Digest(GCRY_MD_BLAKE2B_256, "Ed" + key.id + secretKey);
  // The 32 and 16 bytes a KDF would use stay zero. Zeros are built with std::string(n, '\0')
  // because a literal would end at its first zero. In all 158 bytes are encoded.
  WriteText(files.secretKeyFile, "untrusted comment: minisign secret key\n" +
                                     Base64("Ed" + std::string(2, '\0') + "B2" + std::string(32 + 16, '\0') +
                                            key.id + secretKey + checksum) +
                                     "\n");
  std::lock_guard<std::mutex> lock(keysMu);
  keys[files.secretKeyFile] = key;
  return files;
}

std::string MinisignSign(const MinisignKeys& files, const std::string& file, const std::string& trustedComment,
                         bool legacy) {
  Key key;
  {
    std::lock_guard<std::mutex> lock(keysMu);
    auto it = keys.find(files.secretKeyFile);
    if (it == keys.end()) throw std::runtime_error("no key made for " + files.secretKeyFile);
    // Copied so that signing runs without the lock.
    key = it->second;
  }
  const std::string message = ReadFileBytes(file);
  // Both forms use the same Ed25519 call; only the signed bytes differ, the whole file or its
  // 64-byte digest.
  const std::string signature =
      legacy ? Ed25519Sign(key, message) : Ed25519Sign(key, Digest(GCRY_MD_BLAKE2B_512, message));
  // Covers the raw signature bytes and the comment without its prefix, so neither can be exchanged
  // without breaking this second signature.
  const std::string global = Ed25519Sign(key, signature + trustedComment);
  // The two-letter tag tells a verifier whether to hash the file first. Tag, id and signature make
  // 74 bytes, or 100 characters.
  const std::string minisig = "untrusted comment: signature from minisign secret key\n" +
                              Base64((legacy ? "Ed" : "ED") + key.id + signature) + "\n" +
                              "trusted comment: " + trustedComment + "\n" + Base64(global) + "\n";
  WriteText(file + ".minisig", minisig);
  return minisig;
}

}  // namespace vel::test
