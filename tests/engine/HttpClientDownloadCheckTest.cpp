// Downloads checked while they arrive: the listed size and SHA-256, the plain 200 answer
// without content coding. The target is opened write-only, so a check that read the file
// back could not pass.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "engine/http/HttpClient.h"
#include "engine/crypto/Sha256.h"
#include "tests/engine/HttpTestSettings.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

using test::LoopbackServer;
using test::Reply;

// The bytes repeat neither every 256 nor every 251 positions: i * 7 runs through all byte values,
// and i / 251 shifts the pattern by one after each 251 bytes, so a lost or swapped block changes
// the content. Objects of one file are initialised from top to bottom, so this must stay above
// kHash and kSize, which are computed from it.
const std::string kContent = [] {
  std::string s(100000, '\0');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}();
const std::string kHash = Sha256::Hex(kContent);
const std::uint64_t kSize = kContent.size();

// Works on its own copy. XOR with 1 changes the byte whatever its value and leaves the length
// alone, so the size check passes and only the hash can object.
std::string Flipped(std::string s, std::size_t at) {
  s[at] = static_cast<char>(s[at] ^ 0x01);
  return s;
}

std::string ChunkedHead() { return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"; }

// One chunk in HTTP's chunked coding: the length in hexadecimal, CRLF, the bytes, CRLF. 40000
// bytes begin with "9c40". The closing "0" chunk is left to the caller, because the endless case
// must go without it. The buffer holds the longest 64-bit length: 16 digits, CRLF and the final
// zero make 19 characters.
std::string Chunk(const std::string& bytes) {
  char size[20];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return size + bytes + "\r\n";
}

// One row of the table: what the server sends, what the list promised, and the result expected
// from the two.
struct CheckCase {
  const char* name;
  Reply reply;
  DownloadCheck check;
  HttpErrorKind kind;  // None: a success
  std::string error;
  bool errorIsPrefix = false;  // where the count depends on how the bytes came in
};

// GoogleTest finds this by the type's namespace and prints a failing case by its name instead of
// its raw bytes.
std::ostream& operator<<(std::ostream& os, const CheckCase& c) { return os << c.name; }

// GoogleTest builds a new fixture for each case, so no queued reply or target file carries over to
// the next.
class HttpDownloadCheckTest : public ::testing::TestWithParam<CheckCase> {
 protected:
  test::TempDir dir;
  LoopbackServer server;
};

TEST_P(HttpDownloadCheckTest, Outcome) {
  const CheckCase& c = GetParam();
  // A case that waited for the end of an endless body would fail as a stall.
  test::ScopedStallLimit stall(std::chrono::milliseconds(5000));
  server.Queue(c.reply);
  const std::string path = dir.File("target.tmp");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  HttpClient client(HttpOptions{true, 14});
  HttpResult r = client.Download(server.Url("/f"), fd, c.check);
  ::close(fd);
  EXPECT_EQ(r.kind, c.kind) << r.reason;
  EXPECT_EQ(static_cast<bool>(r), c.kind == HttpErrorKind::None);
  // An endless body is broken off at a point that depends on how the bytes were split on the way,
  // so only the start of its message is fixed.
  if (c.errorIsPrefix) {
    EXPECT_EQ(r.reason.rfind(c.error, 0), 0u) << r.reason;
  } else {
    EXPECT_EQ(r.reason, c.error);
  }
  // Compared inside EXPECT_TRUE, so a mismatch does not print 100,000 bytes twice.
  if (r) {
    EXPECT_TRUE(test::ReadFileBytes(path) == kContent);
  }
  // Holds for failures too: of a body of 100,001 bytes at most the listed 100,000 may reach the
  // file, so the excess has to be noticed before it is written.
  if (c.check.size) {
    EXPECT_LE(test::ReadFileBytes(path).size(), *c.check.size) << "never more than listed";
  }
}

// Common start of every size message, for short bodies as well as long ones; each case adds where
// the other number came from.
const std::string kTooLong = "Dateigröße stimmt nicht überein: erwartet 100.000 Bytes, ";

// The size messages show when the mismatch was noticed. With a Content-Length the announced number
// is refused ("angekündigt"); without one the bytes are counted ("erhalten"). A body that ended
// has an exact count, one that was broken off only a lower bound ("mindestens"). The endless cases
// send 200,000 bytes and then hang, so the count lies between 100.001 and 200.000 and begins with
// 1 in any case, which is all the prefix asks for.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpDownloadCheckTest,
    ::testing::Values(
        CheckCase{"as listed", Reply::Ok(kContent), {kSize, kHash}, HttpErrorKind::None, ""},
        CheckCase{"nothing listed", Reply::Ok(kContent), {}, HttpErrorKind::None, ""},
        CheckCase{"size only", Reply::Ok(kContent), {kSize, ""}, HttpErrorKind::None, ""},
        CheckCase{"hash only, in capitals", Reply::Ok(kContent), {std::nullopt, [] {
                                                                     // A list may write the digest in capitals, so the
                                                                     // comparison must ignore case. With no size listed,
                                                                     // the digest alone decides.
                                                                     std::string h = kHash;
                                                                     for (char& ch : h) ch = static_cast<char>(std::toupper(ch));
                                                                     return h;
                                                                   }()},
                  HttpErrorKind::None, ""},
        CheckCase{"chunked as listed", Reply::Raw(ChunkedHead() + Chunk(kContent.substr(0, 40000)) +
                                                  Chunk(kContent.substr(40000)) + "0\r\n\r\n"),
                  {kSize, kHash}, HttpErrorKind::None, ""},
        CheckCase{"one flipped byte", Reply::Ok(Flipped(kContent, 5000)), {kSize, kHash}, HttpErrorKind::HashMismatch,
                  "Prüfsumme stimmt nicht überein (SHA-256 erwartet " + kHash + ", erhalten " +
                      Sha256::Hex(Flipped(kContent, 5000)) + ")"},
        CheckCase{"one byte short", Reply::Ok(kContent.substr(1)), {kSize, kHash}, HttpErrorKind::SizeMismatch,
                  kTooLong + "vom Server angekündigt 99.999 Bytes"},
        CheckCase{"one byte short, no length", Reply::Raw("HTTP/1.1 200 OK\r\n\r\n" + kContent.substr(1)),
                  {kSize, kHash}, HttpErrorKind::SizeMismatch, kTooLong + "erhalten 99.999 Bytes"},
        CheckCase{"one byte too long", Reply::Ok(kContent + "!"), {kSize, kHash}, HttpErrorKind::SizeMismatch,
                  kTooLong + "vom Server angekündigt 100.001 Bytes"},
        CheckCase{"one byte too long, chunked",
                  Reply::Raw(ChunkedHead() + Chunk(kContent) + Chunk("!") + "0\r\n\r\n"), {kSize, kHash},
                  HttpErrorKind::SizeMismatch, kTooLong + "erhalten mindestens 100.001 Bytes"},
        CheckCase{"endless", Reply::Hang(ChunkedHead() + Chunk(kContent) + Chunk(kContent)), {kSize, kHash},
                  HttpErrorKind::SizeMismatch, kTooLong + "erhalten mindestens 1", true},
        CheckCase{"endless without a length", Reply::Hang("HTTP/1.1 200 OK\r\n\r\n" + kContent + kContent),
                  {kSize, ""}, HttpErrorKind::SizeMismatch, kTooLong + "erhalten mindestens 1", true},
        CheckCase{"203 is not the file", Reply::Status(203, kContent), {}, HttpErrorKind::Status,
                  "Der Server hat nicht die vollständige Datei gesendet (HTTP/1.1 203 Status)"},
        CheckCase{"204 is not the file", Reply::Raw("HTTP/1.1 204 No Content\r\n\r\n"), {}, HttpErrorKind::Status,
                  "Der Server hat nicht die vollständige Datei gesendet (HTTP/1.1 204 No Content)"},
        CheckCase{"206 is not the file",
                  Reply::Raw("HTTP/1.1 206 Partial Content\r\nContent-Length: 3\r\n\r\nabc"), {},
                  HttpErrorKind::Status,
                  "Der Server hat nicht die vollständige Datei gesendet (HTTP/1.1 206 Partial Content)"},
        CheckCase{"gzip", Reply::Ok(kContent, {"Content-Encoding: gzip"}), {}, HttpErrorKind::Encoded,
                  "Der Server hat die Datei umkodiert gesendet (Content-Encoding: gzip)"},
        CheckCase{"gzip in capitals after identity",
                  Reply::Ok(kContent, {"Content-Encoding: identity", "content-encoding: GZIP"}), {},
                  HttpErrorKind::Encoded, "Der Server hat die Datei umkodiert gesendet (Content-Encoding: gzip)"},
        CheckCase{"identity", Reply::Ok(kContent, {"Content-Encoding: identity"}), {kSize, kHash},
                  HttpErrorKind::None, ""}),
    vel::test::ByLabel());

// Size and hash state of the failed download must not leak into the next one on the same client.
TEST(HttpDownloadCheck, AFailedCheckLeavesTheClientUsable) {
  test::TempDir dir;
  LoopbackServer server;
  server.Queue(Reply::Ok(Flipped(kContent, 0)));
  server.Queue(Reply::Ok(kContent));
  HttpClient client(HttpOptions{true, 14});
  // The order follows the queue: the flipped content answers the first request, the good one the
  // second.
  for (bool expectOk : {false, true}) {
    const int fd = ::open(dir.File(expectOk ? "b" : "a").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(static_cast<bool>(client.Download(server.Url("/f"), fd, {kSize, kHash})), expectOk);
    ::close(fd);
  }
  EXPECT_TRUE(test::ReadFileBytes(dir.File("b")) == kContent);
}

TEST(HttpDownloadCheck, OnlyTheFinalAnswerOfARedirectChainIsChecked) {
  test::TempDir dir;
  LoopbackServer server;
  // The redirect's 302 status and 22-byte body would fail the status, size and hash checks, so the
  // download succeeds only if they are applied to /g alone.
  server.Route("/f", Reply::Status(302, "a body of the redirect", {"Location: /g"}));
  server.Route("/g", Reply::Ok(kContent));
  const int fd = ::open(dir.File("t").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  HttpResult r = HttpClient(HttpOptions{true, 14}).Download(server.Url("/f"), fd, {kSize, kHash});
  ::close(fd);
  EXPECT_TRUE(r) << r.reason;
}

}  // namespace
}  // namespace vel
