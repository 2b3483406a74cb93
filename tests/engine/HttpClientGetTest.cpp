// Get(): the update-information request's client. Every test talks to a real server
// on 127.0.0.1 that answers with scripted raw bytes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/http/HttpClient.h"
#include "tests/engine/HttpBackendTexts.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

using test::LoopbackServer;
using test::Reply;

// Checks what Get() puts on the wire and what it makes of each kind of answer. The tests script a
// reply on a LoopbackServer, call Get() with the server's URL, then compare the recorded request,
// the returned HttpResult and the body string. The parameterised Outcome test holds the table of
// answers; the plain tests around it cover the request bytes, cookies, proxy variables and URL
// schemes. Where the answer matters, its reply has to be queued before Get(), which returns only
// once the exchange is over.
TEST(HttpClientGet, SendsExactlyTheRequestLineAndFourHeaders) {
  LoopbackServer server;
  server.Queue(Reply::Ok("x"));
  std::string body;
  HttpClient().Get(server.Url("/update/update.php?fnc=a&b=c%20d"), body);
  // Asserted rather than expected, because the next check indexes the first request and the list
  // must not be empty there.
  ASSERT_EQ(server.Requests().size(), 1u);
  // Compares the raw bytes, so the order and spelling of the headers count too, and %20 has to
  // arrive as it was written. Headers that belong to the backend may only follow the four fixed
  // ones; the last \r\n is the blank line that ends the request.
  EXPECT_EQ(server.Requests()[0].raw,
            "GET /update/update.php?fnc=a&b=c%20d HTTP/1.1\r\n"
            "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"
            "Accept: text/html, */*\r\n"
            "Accept-Encoding: identity\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n" +
            test::BackendExtraHeaders() + "\r\n");
}

TEST(HttpClientGet, AFragmentIsNotSent) {
  LoopbackServer server;
  std::string body;
  // Nothing is queued and the result is dropped, as only the recorded request line matters: the
  // URL is cut at '#', so b=2 stays behind while ?a=1 is kept.
  HttpClient().Get(server.Url("/p?a=1#b=2"), body);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].requestLine, "GET /p?a=1 HTTP/1.1");
}

struct AnswerCase {
  const char* name;
  std::string reply;  // raw bytes; the connection closes after them
  bool ok;
  std::string bodyOrError;  // the body when ok, else the error
};

// googletest prints a parameter through this operator, so a failure shows the case's name instead
// of a dump of the struct.
std::ostream& operator<<(std::ostream& os, const AnswerCase& c) { return os << c.name; }

class HttpClientGetAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(HttpClientGetAnswerTest, Outcome) {
  const AnswerCase& c = GetParam();
  // Applies just to failing cases whose name starts with "chunked ", space included; "chunks
  // joined" runs on every backend. Renaming a case can therefore change whether it is skipped.
  if (!test::kSeesCutChunkedBodies && std::string(c.name).rfind("chunked ", 0) == 0 && !c.ok)
    GTEST_SKIP() << "this backend cannot see a chunked body cut short";
  LoopbackServer server;
  server.Queue(Reply::Raw(c.reply));
  // Filled beforehand so that both outcomes show: success has to replace the old text, not append
  // to it, and failure has to clear it.
  std::string body = "left over";
  HttpResult r = HttpClient().Get(server.Url("/info"), body);
  EXPECT_EQ(static_cast<bool>(r), c.ok) << r.reason;
  if (c.ok) {
    EXPECT_EQ(body, c.bodyOrError);
    // Counts body bytes without the chunk framing: 5 + 4 = 9 for "[General]".
    EXPECT_EQ(r.bytes, c.bodyOrError.size());
    EXPECT_EQ(r.kind, HttpErrorKind::None);
  } else {
    EXPECT_EQ(r.reason, c.bodyOrError);
    EXPECT_NE(r.kind, HttpErrorKind::None);
    EXPECT_EQ(body, "") << "nothing of a failed answer is passed on";
  }
  EXPECT_EQ(server.Requests().size(), 1u) << "a redirect is never followed here";
}

// For an error status the reason is the status line byte for byte, with its double space, trailing
// space and the single byte E4. A Location header turns even a 200 into a failure, while the 304
// fails without one. The binary case states its length, 38 header bytes + 4 body bytes = 42,
// because a plain literal would end at the NUL. In the "cut short" case 3 of 100 bytes arrive,
// which leaves the 97 named in one of the two texts.
INSTANTIATE_TEST_SUITE_P(
    Answers, HttpClientGetAnswerTest,
    ::testing::Values(
        AnswerCase{"ok", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, "hello"},
        AnswerCase{"other 2xx", "HTTP/1.1 203 Non-Authoritative\r\nContent-Length: 1\r\n\r\nz", true, "z"},
        AnswerCase{"binary body", std::string("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\na\0\r\xFF", 42), true,
                   std::string("a\0\r\xFF", 4)},
        AnswerCase{"empty body", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, ""},
        AnswerCase{"read until close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nall of it", true, "all of it"},
        AnswerCase{"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", false,
                   "Die Übertragung wurde vorzeitig beendet, die Antwort ist unvollständig (" +
                       test::Detail("transfer closed with 97 bytes remaining to read",
                                    "connection closed after 3 of 100 bytes") +
                       ")"},
        AnswerCase{"chunks joined",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n[Gene\r\n4;x=y\r\nral]\r\n0\r\n\r\n",
                   true, "[General]"},
        AnswerCase{"chunked cut inside a chunk",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n8\r\nde", false,
                   "Die Übertragung wurde vorzeitig beendet, die Antwort ist unvollständig "
                   "(transfer closed with outstanding read data remaining)"},
        AnswerCase{"chunked without its last chunk",
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", false,
                   "Die Übertragung wurde vorzeitig beendet, die Antwort ist unvollständig "
                   "(transfer closed with outstanding read data remaining)"},
        AnswerCase{"no content decoding",
                   "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 4\r\n\r\n\x1f\x8b\x08\x01", true,
                   "\x1f\x8b\x08\x01"},
        AnswerCase{"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", false,
                   "HTTP/1.1 404 Not Found"},
        AnswerCase{"status line as received", "HTTP/1.0 503  Bitte sp\xE4ter \r\nContent-Length: 0\r\n\r\n", false,
                   "HTTP/1.0 503  Bitte sp\xE4ter "},
        AnswerCase{"redirect is a failure", "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n",
                   false, "HTTP/1.1 302 Found"},
        AnswerCase{"2xx with Location is a failure",
                   "HTTP/1.1 200 OK\r\nlocation: /elsewhere\r\nContent-Length: 2\r\n\r\nhi", false, "HTTP/1.1 200 OK"},
        AnswerCase{"3xx without Location", "HTTP/1.1 304 Not Modified\r\n\r\n", false, "HTTP/1.1 304 Not Modified"}),
    vel::test::ByLabel());

TEST(HttpClientGet, KeepsCookiesForLaterRequestsOfTheSameClient) {
  LoopbackServer server;
  server.Queue(Reply::Ok("a", {"Set-Cookie: session=42; Path=/"}));
  server.Queue(Reply::Ok("b"));
  server.Queue(Reply::Ok("c"));
  std::string body;
  // This client lives across the first two calls, so the cookie set by /one goes out with /two;
  // the temporary client for /three starts with none.
  HttpClient client;
  ASSERT_TRUE(client.Get(server.Url("/one"), body));
  ASSERT_TRUE(client.Get(server.Url("/two"), body));
  ASSERT_TRUE(HttpClient().Get(server.Url("/three"), body));
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].Header("Cookie"), "session=42");
  EXPECT_EQ(requests[2].Header("Cookie"), "") << "cookies belong to one client";
}

TEST(HttpClientGet, IgnoresProxySettingsOfTheEnvironment) {
  test::RefusingPort proxy;
  const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());
  // The last argument 1 overwrites a value that is already set. A client that followed one of
  // these variables would go to the proxy port and not get "direct".
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) ::setenv(name, proxyUrl.c_str(), 1);
  LoopbackServer server;
  server.Queue(Reply::Ok("direct"));
  std::string body;
  HttpResult r = HttpClient().Get(server.Url("/"), body);
  // The environment belongs to the whole process, so the variables are removed before the checks
  // and do not reach tests that run later.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
  EXPECT_TRUE(r) << r.reason;
  EXPECT_EQ(body, "direct");
}

TEST(HttpClientGet, OnlyHttpAndHttps) {
  std::string body;
  // This file is usually present on Linux, so a client that did open file: URLs would leave text
  // in the body.
  HttpResult r = HttpClient().Get("file:///etc/hostname", body);
  EXPECT_FALSE(r);
  EXPECT_TRUE(body.empty());
}

}  // namespace
}  // namespace vel
