// update-server as the updater and a hostile client see it: the update-information
// answer, the files, what it refuses, its request log, keep-alive, and stopping.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <memory>
#include <regex>

#include "tests/tools/RawHttp.h"
#include "tests/tools/ServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/CaseName.h"

namespace fs = std::filesystem;
using vel::testing::Get;
using vel::testing::RawConnection;
using vel::testing::ServerProcess;
using vel::test::TempDir;
using vel::test::WriteFile;

namespace {

const char kInformation[] =
    "[General]\nCurrentVersion=1.4.0.2\nInfo=Neu#NL#Besser\nUpdateWebsite=\n[UpdateFiles]\n"
    "1=http://127.0.0.1/files/a.txt;%VELLUMARK_PATH%a.txt\n";
// RefusedPathTest searches each answer for this text, so it must not occur in any file that may be
// served.
const char kSecret[] = "TOP SECRET";

// tmp/secret.txt and tmp/outside/secret.txt lie beside the served folder tmp/published.
void MakePublished(const fs::path& tmp) {
  const fs::path root = tmp / "published";
  WriteFile(root / "update/update.php", kInformation);
  WriteFile(root / "files/a.txt", "alpha");
  WriteFile(root / "files/sub dir/b c.txt", "beta");
  WriteFile(root / "files/empty.txt", "");
  // A relative link whose target stays inside the served folder; FileAnswerTest expects it to be
  // followed.
  fs::create_symlink("a.txt", root / "files/inside-link.txt");
  WriteFile(tmp / "secret.txt", kSecret);
  WriteFile(tmp / "outside/secret.txt", kSecret);
  fs::create_symlink(tmp / "secret.txt", root / "files/escape.txt");
  // Resolved from the link's own directory, published/files, so it leads to tmp/outside. Together
  // with escape.txt this covers both a linked file and a linked directory that leave the folder.
  fs::create_symlink("../../outside", root / "files/outdir");
}

// One server and one folder serve all tests of a suite, which keeps start-up cost down but means
// the log and the files are shared between them. Each parameterised class derived from this one is
// a suite of its own, so the set-up and tear-down run again for it and the static pointers are
// refilled.
class ServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp_ = new TempDir;
    MakePublished(tmp_->path());
    server_ = new ServerProcess(UPDATE_SERVER_PROGRAM, (tmp_->path() / "published").string());
  }
  static void TearDownTestSuite() {
    // The server goes first, so that its folder is not removed while it is still running.
    delete server_;
    delete tmp_;
  }
  static int Port() { return server_->port(); }

  static TempDir* tmp_;
  static ServerProcess* server_;
};

TempDir* ServerTest::tmp_ = nullptr;
ServerProcess* ServerTest::server_ = nullptr;

TEST_F(ServerTest, AnswersTheUpdateInformationRequest) {
  const auto r =
      Get(Port(), "/update/update.php?fnc=getUpdateInformation&localVersion=1.0.0.0&branding=");
  EXPECT_EQ(r.status, 200);
  // Only the start is compared, which leaves room for a charset after the media type.
  EXPECT_EQ(r.headers.at("content-type").rfind("text/plain", 0), 0u);
  EXPECT_EQ(r.body, kInformation);
  EXPECT_EQ(r.headers.at("content-length"), std::to_string(r.body.size()));
}

class UnknownFunctionTest : public ServerTest, public ::testing::WithParamInterface<std::string> {};

// The function must be given and spelt exactly: a missing, empty, lower-case or unknown fnc gets
// 400, and the body must not carry the update information either.
TEST_P(UnknownFunctionTest, IsABadRequest) {
  const auto r = Get(Port(), GetParam());
  EXPECT_EQ(r.status, 400) << GetParam();
  EXPECT_EQ(r.body.find("CurrentVersion"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Targets, UnknownFunctionTest,
                         ::testing::Values("/update/update.php",
                                           "/update/update.php?fnc=",
                                           "/update/update.php?fnc=getupdateinformation",
                                           "/update/update.php?fnc=download&localVersion=1"),
    vel::test::ByLabel());

struct FileCase {
  std::string target;
  std::string body;
};

class FileAnswerTest : public ServerTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileAnswerTest, ServesTheFileAsBytes) {
  const auto r = Get(Port(), GetParam().target);
  EXPECT_EQ(r.status, 200) << GetParam().target;
  EXPECT_EQ(r.body, GetParam().body);
  // For empty.txt this demands an explicit length of 0. Request reads no body at all when the
  // header is missing, so the body check alone would not notice.
  EXPECT_EQ(r.headers.at("content-length"), std::to_string(GetParam().body.size()));
  EXPECT_EQ(r.headers.at("content-type"), "application/octet-stream");
}

// These spellings must all reach a file: a query is ignored, %20 is decoded to a space, and a
// doubled slash counts as one.
INSTANTIATE_TEST_SUITE_P(Targets, FileAnswerTest,
                         ::testing::Values(FileCase{"/files/a.txt", "alpha"},
                                           FileCase{"/files/a.txt?ignored=1", "alpha"},
                                           FileCase{"/files/sub%20dir/b%20c.txt", "beta"},
                                           FileCase{"/files//a.txt", "alpha"},
                                           FileCase{"/files/empty.txt", ""},
                                           FileCase{"/files/inside-link.txt", "alpha"}),
    [](const auto& info) { return vel::test::SpeltName(info.param.target); });

class NotFoundTest : public ServerTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(NotFoundTest, Is404) { EXPECT_EQ(Get(Port(), GetParam()).status, 404) << GetParam(); }

// Existing directories are in the list as well as missing names: a folder gets 404, not a listing.
INSTANTIATE_TEST_SUITE_P(Targets, NotFoundTest,
                         ::testing::Values("/files/missing.txt", "/files/", "/",
                                           "/files/sub%20dir", "/update/"),
    vel::test::ByLabel());

// Nothing outside the served folder may come back, however the path is spelt.
class RefusedPathTest : public ServerTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(RefusedPathTest, NeverLeavesTheFolder) {
  std::string target = GetParam();
  const std::string abs = "ABS";
  // The parameters are fixed before the temporary folder exists, so ABS stands in for the full
  // path of secret.txt and is filled in here. As that path begins with a slash, "/ABS" turns into
  // a target with two leading slashes.
  if (target.find(abs) != std::string::npos)
    target.replace(target.find(abs), abs.size(), (tmp_->path() / "secret.txt").string());
  const auto r = Get(Port(), target);
  // Either refusal will do, but the body is checked separately, since an error status could still
  // come with the file's content.
  EXPECT_TRUE(r.status == 403 || r.status == 404) << target << " gave " << r.status;
  EXPECT_EQ(r.body.find(kSecret), std::string::npos) << target;
}

// Covers plain and percent-encoded dots, encoded slashes, backslashes, links that lead outside,
// absolute paths and an encoded NUL after a valid name. The last target names a file inside the
// folder and is still refused because of its "." segment.
INSTANTIATE_TEST_SUITE_P(Targets, RefusedPathTest,
                         ::testing::Values("/../secret.txt", "/files/../../secret.txt",
                                           "/%2e%2e/secret.txt", "/files/%2E%2E/%2e%2e/secret.txt",
                                           "/files/..%2f..%2fsecret.txt", "/files/escape.txt",
                                           "/files/outdir/secret.txt", "/ABS", "/files/../ABS",
                                           "/files/..\\..\\secret.txt", "/files/a.txt%00.png",
                                           "/./files/a.txt"),
    vel::test::ByLabel());

TEST_F(ServerTest, LogsOneLinePerRequest) {
  Get(Port(), "/files/a.txt?x=1");
  Get(Port(), "/files/missing.txt");
  // Each connection has its own worker, so the two lines may come in either order.
  ASSERT_TRUE(server_->WaitForLine("GET /files/a.txt?x=1 ", 5000));
  // An answer can reach the client before the reader thread has collected its log line, so both
  // lines must be awaited before Lines is copied.
  ASSERT_TRUE(server_->WaitForLine("GET /files/missing.txt ", 5000));
  // Pins the whole line: a UTC time with milliseconds, the client's address and port, the target
  // with its query, the status, and 5 bytes for "alpha". The pattern for the missing file leaves
  // the size open, as the error text is not fixed here.
  const std::regex file(
      R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z 127\.0\.0\.1:\d+ GET /files/a\.txt\?x=1 200 5$)");
  const std::regex missing(R"(^\S+ 127\.0\.0\.1:\d+ GET /files/missing\.txt 404 \d+$)");
  int files = 0;
  int missings = 0;
  for (const std::string& line : server_->Lines()) {
    files += std::regex_match(line, file);
    missings += std::regex_match(line, missing);
  }
  // The log also holds lines from other tests in this suite, so this count relies on no other test
  // there asking for the same target with ?x=1.
  EXPECT_EQ(files, 1);
  EXPECT_EQ(missings, 1);
}

// All four requests share one socket, so each answer must end exactly where its Content-Length
// says. The HEAD answer has to state the 4 bytes of "beta" without the client waiting for them.
TEST_F(ServerTest, KeepsTheConnectionForFurtherRequests) {
  RawConnection connection(Port());
  EXPECT_EQ(connection.Request("GET", "/files/a.txt").body, "alpha");
  EXPECT_EQ(connection.Request("HEAD", "/files/sub%20dir/b%20c.txt").headers.at("content-length"),
            "4");
  EXPECT_EQ(connection.Request("GET", "/update/update.php?fnc=getUpdateInformation").body,
            kInformation);
  EXPECT_EQ(connection.Request("GET", "/files/sub%20dir/b%20c.txt").body, "beta");
}

// --- starting and stopping ------------------------------------------------------

class StopSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(StopSignalTest, EndsCleanlyWithExitCode0) {
  TempDir tmp;
  MakePublished(tmp.path());
  ServerProcess server(UPDATE_SERVER_PROGRAM, (tmp / "published").string());
  // An idle keep-alive connection must not hold the stop up.
  RawConnection idle(server.port());
  // Reading a full answer first ensures the server has really taken up this connection, which then
  // stays open without a request while the signal is sent.
  ASSERT_EQ(idle.Request("GET", "/files/a.txt").status, 200);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(server.StopWith(GetParam(), 10000), 0);
  // StopWith would wait up to 10 seconds; the tighter limit makes a server that sits out the idle
  // connection fail even if it exits with 0.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // Collected lines outlive the process, so this works after the exit; the wait covers output the
  // reader thread has yet to take from the pipe.
  EXPECT_TRUE(server.WaitForLine("update-server: stopping on", 1000));
}

// The generator names the tests after the signals, where the default would be a bare index.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return info.param == SIGINT ? "SIGINT" : "SIGTERM"; });

// Two exit codes are told apart: 2 for a command line that cannot be used, 1 when the arguments
// are well formed but the folder is missing or the port is taken.
TEST(ServerCommandLineTest, RefusesToStartWithoutAFolderItCanServe) {
  TempDir tmp;
  const auto run = [&](const std::string& args) {
    // Each run truncates the err file, so the checks on it see only the latest run's messages.
    const std::string cmd = std::string(UPDATE_SERVER_PROGRAM) + " " + args + " >/dev/null 2>" +
                            (tmp / "err").string();
    const int status = std::system(cmd.c_str());
    // A program ended by a signal gives -1, which matches none of the expected codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run("--listen 127.0.0.1:0 " + (tmp / "missing").string()), 1);
  EXPECT_NE(vel::test::ReadFileBytes(tmp / "err").find("does not exist"), std::string::npos);
  // The folder exists here, so only the port, above 65535, can be the reason for the refusal.
  EXPECT_EQ(run("--listen 127.0.0.1:99999 " + tmp.path().string()), 2);
  EXPECT_EQ(run(""), 2);

  // A port that is taken is an error, not a silent second server.
  fs::create_directories(tmp / "published");
  // This server picks a free port and holds it until the test ends, so the run below meets a port
  // that is certainly in use.
  ServerProcess first(UPDATE_SERVER_PROGRAM, (tmp / "published").string());
  EXPECT_EQ(run("--listen 127.0.0.1:" + std::to_string(first.port()) + " " +
                (tmp / "published").string()),
            1);
  EXPECT_NE(vel::test::ReadFileBytes(tmp / "err").find("cannot listen"), std::string::npos);
}

}  // namespace
