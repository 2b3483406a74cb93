/*
 * Signs the update information of a published folder, attaches signatures made elsewhere, and
 * checks the result. Both signing paths keep the text byte for byte and append the signature
 * section after it, because the signature covers exactly what stands before that section. Checking
 * goes the other way: the signature first, then the fields of the signed part, then the listed
 * files on disk. Input that makes the work impossible throws std::runtime_error, while findings
 * about the folder collect in the report.
 */
#include "tools/publish/Signing.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/Expiry.h"
#include "engine/IniFile.h"
#include "engine/Signature.h"
#include "engine/UpdateInformation.h"
#include "tools/publish/EnglishReasons.h"
#include "tools/publish/Terminal.h"
#include "tools/publish/FileDigest.h"
#include "tools/publish/Publisher.h"

namespace fs = std::filesystem;

namespace vel::publish {

namespace {

// Directories and paths whose status cannot be read count as missing. An empty file gives an empty
// string: inserting nothing sets the fail bit on content, not on in, so the check after it still
// passes.
std::string ReadText(const fs::path& file, const std::string& what) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) throw std::runtime_error(what + " '" + file.string() + "' does not exist");
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  if (!in && !in.eof()) throw std::runtime_error(what + " '" + file.string() + "' cannot be read");
  return content.str();
}

void WriteText(const fs::path& file, const std::string& text) {
  // Beside the old one, then renamed: a reader never sees half a file.
  const fs::path part = file.string() + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a full disk shows in the stream state before the rename. If
    // this throws, the old file is still untouched.
    out.close();
    if (!out) throw std::runtime_error("cannot write '" + part.string() + "'");
  }
  fs::rename(part, file);
}

// Takes digits of either case; -1 marks a character that is no hex digit, which UrlPath tests
// before it does arithmetic with the value.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of an http(s) URL, percent-decoded; "" for anything else.
std::string UrlPath(const std::string& url) {
  std::size_t start;
  if (url.rfind("http://", 0) == 0) {
    start = 7;
  } else if (url.rfind("https://", 0) == 0) {
    start = 8;
  } else {
    return "";
  }
  const std::size_t slash = url.find('/', start);
  if (slash == std::string::npos) return "";
  std::string path;
  for (std::size_t i = slash; i < url.size(); ++i) {
    if (url[i] == '?' || url[i] == '#') break;
    // A '%' without two hex digits behind it, also one cut off by the end of the URL, is kept as
    // it stands. "%41" becomes 4 * 16 + 1 = 65, the letter A, and i then skips the two digits.
    if (url[i] == '%' && i + 2 < url.size() && HexValue(url[i + 1]) >= 0 && HexValue(url[i + 2]) >= 0) {
      path += static_cast<char>(HexValue(url[i + 1]) * 16 + HexValue(url[i + 2]));
      i += 2;
    } else {
      path += url[i];
    }
  }
  return path;
}

}  // namespace

std::string PasswordFromEnvironmentOrTerminal(const std::string& prompt) {
  // A variable that is set but empty counts as an empty password, and the terminal is not asked.
  if (const char* fromEnvironment = std::getenv(kPasswordVariable)) return fromEnvironment;
  std::optional<std::string> typed = ReadSecretFromTerminal(prompt);
  if (!typed)
    throw std::runtime_error(std::string("the key is protected by a password: set ") + kPasswordVariable +
                             " or run on a terminal");
  return *typed;
}

SecretKey LoadSecretKey(const fs::path& file, const std::function<std::string()>& askPassword) {
  const std::string text = ReadText(file, "secret key");
  // The messages of Parse are written to continue this sentence, so the file name goes in front of
  // them. Exceptions of other types pass through unchanged.
  try {
    return SecretKey::Parse(text, askPassword);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("secret key '" + file.string() + "' " + e.what());
  }
}

std::string DefaultTrustedComment(std::int64_t now) {
  return "timestamp:" + std::to_string(now) + "\tfile:update.php";
}

std::string SignInformation(const std::string& text, const SecretKey& key, const std::string& trustedComment) {
  // Without the final line break the section header would be glued to the last line. Empty text
  // passes this test.
  if (!text.empty() && text.back() != '\n')
    throw std::runtime_error("the update information does not end with a line break");
  if (SplitSignatureSection(text).present)
    throw std::runtime_error("the update information already holds a [Signature] section");
  if (trustedComment.find_first_of("\r\n") != std::string::npos)
    throw std::runtime_error("the trusted comment contains a line break");
  return text + FormatSignatureSection(key.Sign(text, trustedComment), "signature from update-publish");
}

std::string AttachSignature(const fs::path& published, fs::path minisigFile) {
  const fs::path info = published / kUpdateInformationPath;
  const std::string text = ReadText(info, "update information");
  // Remembered before the default path is filled in, because only the default file is removed at
  // the end; a file the caller named stays.
  const bool besideInfo = minisigFile.empty();
  if (besideInfo) minisigFile = info.string() + ".minisig";
  const std::string minisig = ReadText(minisigFile, "signature file");
  std::string untrusted;
  std::optional<minisign::Signature> signature = minisign::ParseSignatureFile(minisig, &untrusted);
  if (!signature) throw std::runtime_error("signature file '" + minisigFile.string() + "' is not a minisign signature");
  if (!text.empty() && text.back() != '\n')
    throw std::runtime_error("the update information does not end with a line break");
  if (SplitSignatureSection(text).present)
    throw std::runtime_error("the update information already holds a [Signature] section");
  // Written before the .minisig file is removed, so a failed write throws with both the signature
  // and the old information still there.
  WriteText(info, text + FormatSignatureSection(*signature, untrusted));
  // It signs the file as it was; left beside the signed file it would only mislead.
  if (besideInfo) fs::remove(minisigFile);
  return minisign::KeyIdText(signature->keyId);
}

VerifyReport VerifyPublished(const fs::path& published, const std::string& publicKey, std::int64_t now) {
  VerifyReport report;
  std::optional<minisign::PublicKey> key = minisign::ParsePublicKeyText(publicKey);
  if (!key) throw std::runtime_error("the public key is not a minisign public key");
  report.keyId = minisign::KeyIdText(key->id);
  const std::string answer = ReadText(published / kUpdateInformationPath, "update information");

  const SignatureCheck check = CheckAnswerSignature(answer, {*key});
  // With a bad signature nothing in the answer can be relied on, so the report ends here, holding
  // only the key id and this problem.
  if (!check) {
    report.problems.push_back(EnglishReason(check));
    return report;
  }
  report.trustedComment = SplitSignatureSection(answer).trustedComment;
  // Parses only the part the signature covers; text outside it never reaches the version, the
  // expiry or the file list.
  const IniFile ini = IniFile::Parse(check.signedPart);
  if (!ini.HasSection("General")) report.problems.push_back("the signed part has no [General] section");
  report.version = ini.ReadString("General", "CurrentVersion");
  const std::string expires = ini.ReadString("General", "Expires");
  if (const ExpiryCheck expiry = CheckExpiry(expires, now); !expiry)
    report.problems.push_back(EnglishReason(expiry, expires));
  if (expires.empty())
    report.warnings.push_back(
        "the update information has no Expires=: it never expires, so whoever keeps a copy can replay it for ever "
        "to hide a newer release (publish with --expires)");
  const FileEntries entries = ReadUpdateFileEntries(ini, true);
  // Without a usable list there is nothing to compare with the disk. The problems found so far
  // stay in the report.
  if (!entries) {
    report.problems.push_back(EnglishReason(entries));
    return report;
  }
  // The root and each file are resolved the same way, so that symbolic links and ".." are gone
  // before the two paths are compared.
  const fs::path root = fs::weakly_canonical(published);
  for (const rUpdateFiles& entry : entries.files) {
    if (!entry.LinkContent.empty()) continue;  // made by the wizard, nothing to download
    // Both totals describe the list, not the disk: an entry counts even when its file turns out to
    // be missing or different.
    ++report.files;
    report.bytes += *entry.Size;
    const std::string path = UrlPath(entry.URL);
    // The leading slash has to go: joining an absolute path would replace the folder instead of
    // extending it. Starting at 0 for an empty path keeps substr from throwing.
    const fs::path file = fs::weakly_canonical(published / path.substr(path.empty() ? 0 : 1));
    // For the root /srv/up, /srv/up/bin/a gives "bin/a", while /srv/x gives "../x" and is refused
    // below.
    const std::string rel = file.lexically_relative(root).generic_string();
    if (path.empty() || rel.empty() || rel.rfind("..", 0) == 0) {
      report.problems.push_back(entry.URL + ": not a file of this folder");
      continue;
    }
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
      report.problems.push_back(entry.URL + ": missing (" + rel + ")");
      continue;
    }
    const FileDigest digest = DigestOf(file);
    // The hash is compared only when the sizes agree, so a file adds at most one problem, and the
    // loop goes on to report on the remaining files.
    if (digest.size != *entry.Size)
      report.problems.push_back(entry.URL + ": " + std::to_string(digest.size) + " bytes, listed " +
                                std::to_string(*entry.Size));
    else if (digest.sha256 != entry.Sha256)
      report.problems.push_back(entry.URL + ": SHA-256 differs from the listed one");
  }
  return report;
}

}  // namespace vel::publish
