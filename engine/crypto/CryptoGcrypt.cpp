// The Windows build's one place that calls libgcrypt: SHA-256 (Sha256.h) and what
// checking a signature needs (SignatureCrypto.h). Nothing here makes keys or signs: the
// publisher, which does, is built on Linux only.
#include <gcrypt.h>

#include <mutex>
#include <stdexcept>

#include "engine/crypto/Sha256.h"
#include "engine/crypto/SignatureCrypto.h"

namespace vel {

namespace {

// libgcrypt must be initialised once before any other call; no secure memory is
// needed for public keys and digests.
void Ready() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!gcry_check_version(GCRYPT_VERSION)) throw std::runtime_error("libgcrypt kann nicht initialisiert werden");
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

[[noreturn]] void Failed() { throw std::runtime_error("SHA-256 kann nicht berechnet werden (libgcrypt)"); }

struct SexpDeleter {
  void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpDeleter>;

}  // namespace

struct Sha256::Context {
  gcry_md_hd_t md = nullptr;
  ~Context() { gcry_md_close(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  Ready();
  if (gcry_md_open(&context_->md, GCRY_MD_SHA256, 0) != 0) Failed();
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
  if (size > 0) gcry_md_write(context_->md, data, size);
}

std::string Sha256::FinishHex() {
  const unsigned char* digest = gcry_md_read(context_->md, GCRY_MD_SHA256);
  if (!digest) Failed();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  for (int i = 0; i < 32; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  gcry_md_reset(context_->md);
  return hex;
}

void Sha256::Reset() { gcry_md_reset(context_->md); }

std::string Sha256::Hex(std::string_view bytes) {
  Sha256 sha;
  sha.Update(bytes);
  return sha.FinishHex();
}

namespace crypto {

namespace {

// The order of Ed25519's base point, little-endian.
constexpr unsigned char kGroupOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                           0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                           0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// S below the group order: libgcrypt also takes S plus a multiple of it, which would
// give each signature other spellings; libsodium, on Linux, refuses those.
bool Canonical(const unsigned char* s) {
  for (int i = 31; i >= 0; --i) {
    if (s[i] != kGroupOrder[i]) return s[i] < kGroupOrder[i];
  }
  return false;
}

}  // namespace

bool Ed25519Verify(const Ed25519Signature& signature, std::string_view message, const Ed25519PublicKey& key) {
  Ready();
  if (!Canonical(signature.data() + 32)) return false;
  gcry_sexp_t raw = nullptr;
  if (gcry_sexp_build(&raw, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                      static_cast<int>(key.size()), key.data()) != 0)
    return false;
  Sexp publicKey(raw);
  if (gcry_sexp_build(&raw, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                      signature.data() + 32) != 0)
    return false;
  Sexp sig(raw);
  if (gcry_sexp_build(&raw, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.data()) != 0)
    return false;
  Sexp data(raw);
  return gcry_pk_verify(sig.get(), data.get(), publicKey.get()) == 0;
}

std::string Blake2b(std::string_view data, std::size_t outLength) {
  Ready();
  // libgcrypt has the unkeyed BLAKE2b of these lengths only; minisign needs 64.
  int algo = 0;
  switch (outLength) {
    case 20: algo = GCRY_MD_BLAKE2B_160; break;
    case 32: algo = GCRY_MD_BLAKE2B_256; break;
    case 48: algo = GCRY_MD_BLAKE2B_384; break;
    case 64: algo = GCRY_MD_BLAKE2B_512; break;
    default: throw std::invalid_argument("BLAKE2b output length not available");
  }
  std::string out(outLength, '\0');
  gcry_md_hash_buffer(algo, out.data(), data.data(), data.size());
  return out;
}

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> Base64Decode(std::string_view text) {
  // Whole groups of four with "=" padding only at the end, and the bits the padding
  // leaves over zero: the one spelling of each byte string.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const int v = Sextet(text[i]);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  if ((text.size() - padding) % 4 == 1) return std::nullopt;
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(v >> shift) & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 0x3F];
    out += kAlphabet[(v >> 12) & 0x3F];
    out += rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=';
    out += '=';
  }
  return out;
}

void Wipe(void* data, std::size_t size) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (size-- > 0) *p++ = 0;
}

}  // namespace crypto

}  // namespace vel
