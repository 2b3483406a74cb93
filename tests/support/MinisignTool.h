#pragma once
// The real minisign program as the independent peer of the signature code: keys made
// and answers signed by it, signatures checked by it. The Windows tests, which cannot
// start it under Wine, make keys and signatures of the same form in-process with
// libgcrypt (RunProgram and MinisignVerify are Linux only there).

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace vel::test {

struct MinisignKeys {
  std::string publicKeyFile;
  std::string secretKeyFile;  // without password
  std::string publicKey;      // the base64 line of the .pub file
};

// Runs a program with arguments (no shell), stdin from /dev/null or the given text; its
// exit code and, when output is given, what it wrote to stdout and stderr.
int RunProgram(const std::vector<std::string>& args, std::string* output = nullptr,
               const std::string* input = nullptr);

// minisign -G -W into dir/<name>.pub and dir/<name>.key.
MinisignKeys MinisignKeyPair(const TempDir& dir, const std::string& name);

// minisign -S of file with the trusted comment; the .minisig text. legacy signs the
// file itself ("Ed") instead of its BLAKE2b-512 ("ED").
std::string MinisignSign(const MinisignKeys& keys, const std::string& file,
                         const std::string& trustedComment, bool legacy = false);

// minisign -V; true when it accepts the signature. output gets what it printed.
bool MinisignVerify(const std::string& publicKeyFile, const std::string& file,
                    const std::string& signatureFile, std::string* output = nullptr);

// content followed by a [Signature] section holding minisign's signature of content.
std::string MinisignSignedAnswer(const MinisignKeys& keys, const TempDir& dir, const std::string& content,
                                 const std::string& trustedComment = "timestamp:1767225600\tfile:update.php");

// The [Signature] section lines for the lines of a .minisig file.
std::string SignatureSectionOf(const std::string& minisig);

}  // namespace vel::test
