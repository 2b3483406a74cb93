// update-publish refuses what it cannot publish faithfully, says why on stderr, exits
// non-zero and writes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <sstream>

#include "tests/support/TempDir.h"
#include "tools/publish/PublishCli.h"

namespace fs = std::filesystem;
using vel::test::TempDir;
using vel::test::WriteFile;

namespace {

using Args = std::vector<std::string>;

// One row of the table at the end of the suite. The test calls setup first and args second with
// the same temp folder, then expects code and message from the run. Both are functions because the
// folder's path is known only once the test body runs, long after the table was built.
struct ErrorCase {
  std::string name;
  std::function<void(const fs::path&)> setup;  // fills the temp folder
  // Runs after setup, so it may name paths that setup has just created.
  std::function<Args(const fs::path&)> args;
  // In the table below, 1 goes with input that is refused and 2 with a command line that does not
  // fit together, such as an unknown option.
  int code;
  // Searched for anywhere in the text, so a row can leave out the varying temp path.
  std::string message;  // a part of stderr
};

// rel may hold folders, as in "sub/c". Nothing creates the release folder beforehand; writing the
// first file brings it into being.
void File(const fs::path& tmp, const std::string& rel) { WriteFile(tmp / "release" / rel, "x"); }

// The usual command line: fixed version, release and output folder in tmp.
std::function<Args(const fs::path&)> Plain(Args extra = {}) {
  return [extra](const fs::path& tmp) {
    Args a = {"--version", "1.4.0.2"};
    a.insert(a.end(), extra.begin(), extra.end());
    a.push_back((tmp / "release").string());
    a.push_back((tmp / "out").string());
    return a;
  };
}

// The harmless ok.txt stands beside the file under test, so these rows also show that one bad name
// is enough to refuse a whole release.
std::function<void(const fs::path&)> WithFile(const std::string& rel) {
  return [rel](const fs::path& tmp) {
    File(tmp, "ok.txt");
    File(tmp, rel);
  };
}

// It captures nothing, so the lambdas in the table can call it without a capture list, and it also
// serves directly as a setup.
const auto kOneFile = [](const fs::path& tmp) { File(tmp, "ok.txt"); };

class PublishErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Runs one row in a fresh folder. The streams are plain strings here, so the exit code is the
// return value of RunPublish and no process is started.
TEST_P(PublishErrorTest, ExplainsAndWritesNothing) {
  const ErrorCase& c = GetParam();
  TempDir tmp;
  c.setup(tmp.path());
  // Must be read before the run: the row output_not_empty creates the folder itself, and for that
  // row its presence afterwards proves nothing.
  const bool outExisted = fs::exists(tmp / "out");
  std::ostringstream out;
  std::ostringstream err;
  const int code = vel::publish::RunPublish(c.args(tmp.path()), out, err);
  EXPECT_EQ(code, c.code);
  EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
  // rfind with start position 0 can match only at the very beginning, so this checks that the text
  // starts with the program's name.
  EXPECT_EQ(err.str().rfind("update-publish: ", 0), 0u) << err.str();
  if (!outExisted) {
    EXPECT_FALSE(fs::exists(tmp / "out")) << "nothing may be written";
  }
  // Holds for every row, also for the one whose output folder existed before.
  EXPECT_FALSE(fs::exists(tmp / "out/update/update.php"));
}

// Gives 10 * 201 + 5 = 2015 characters. The length is spread over folders of 200 characters
// because common file systems allow at most 255 bytes for a single name.
std::string LongPath() {
  std::string rel;
  for (int i = 0; i < 10; ++i) rel += std::string(200, 'd') + "/";
  return rel + "f.txt";
}

// The last argument turns each row's name into the test's name, so names must be unique and made
// of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Cases, PublishErrorTest,
    ::testing::Values(
        // the release folder
        ErrorCase{"missing_release", [](const fs::path&) {}, Plain(), 1, "does not exist"},
        ErrorCase{"release_is_a_file",
                  [](const fs::path& tmp) { WriteFile(tmp / "release", "x"); }, Plain(), 1,
                  "is not a folder"},
        ErrorCase{"empty_release",
                  [](const fs::path& tmp) { fs::create_directories(tmp / "release/empty/sub"); },
                  Plain(), 1, "holds no files"},
        // names the update information cannot carry
        ErrorCase{"semicolon", WithFile("a;b.txt"), Plain(), 1, "a;b.txt: contains ';'"},
        ErrorCase{"line_feed", WithFile("a\nb.txt"), Plain(), 1,
                  "a\\nb.txt: contains a control character"},
        ErrorCase{"carriage_return_in_folder", WithFile("dir\r/b.txt"), Plain(), 1,
                  "dir\\r/b.txt: contains a control character"},
        ErrorCase{"backslash", WithFile("a\\b.txt"), Plain(), 1, "contains '\\'"},
        ErrorCase{"colon", WithFile("c:x.txt"), Plain(), 1, "contains ':'"},
        ErrorCase{"trailing_blank", WithFile("notes.txt "), Plain(), 1, "ends with a blank"},
        ErrorCase{"placeholder", WithFile("%VELLUMARK_PATH%.txt"), Plain(), 1,
                  "would form %VELLUMARK_PATH%"},
        ErrorCase{"placeholder_formed_with_prefix", WithFile("VELLUMARK_PATH%x"), Plain(), 1,
                  "would form %VELLUMARK_PATH%"},
        ErrorCase{"entry_too_long", WithFile(LongPath()), Plain(), 1, "characters long"},
        // what is not a plain file
        ErrorCase{"link_to_folder",
                  [](const fs::path& tmp) {
                    kOneFile(tmp);
                    // The target really exists, which keeps this row apart from the broken link
                    // below.
                    fs::create_directories(tmp / "elsewhere");
                    fs::create_directory_symlink(tmp / "elsewhere", tmp / "release/link");
                  },
                  Plain(), 1, "link: is a symbolic link to a folder"},
        ErrorCase{"broken_link",
                  [](const fs::path& tmp) {
                    kOneFile(tmp);
                    // "gone" is never created; a symbolic link can be made without its target.
                    fs::create_symlink(tmp / "gone", tmp / "release/dangling");
                  },
                  Plain(), 1, "dangling: is a broken symbolic link"},
        ErrorCase{"fifo",
                  [](const fs::path& tmp) {
                    kOneFile(tmp);
                    // Opening a pipe for reading waits for a writer, and here there is none. The
                    // kind of file has to be found out before it is opened, or the test would hang
                    // instead of failing.
                    mkfifo((tmp / "release/pipe").c_str(), 0600);
                  },
                  Plain(), 1, "pipe: is not a regular file"},
        // the version
        ErrorCase{"three_numbers", kOneFile,
                  [](const fs::path& tmp) {
                    // Plain cannot be used here, as it puts its own valid --version in front.
                    return Args{"--version", "1.4.0", (tmp / "release").string(),
                                (tmp / "out").string()};
                  },
                  1, "is not four numbers from 0 to 65535"},
        ErrorCase{"number_too_big", kOneFile,
                  [](const fs::path& tmp) {
                    // One above the largest allowed number, 65535. The row also uses the spelling
                    // with an equals sign.
                    return Args{"--version=1.4.0.65536", (tmp / "release").string(),
                                (tmp / "out").string()};
                  },
                  1, "is not four numbers from 0 to 65535"},
        ErrorCase{"program_without_version", WithFile("Vellumark"),
                  [](const fs::path& tmp) {
                    // setup has written this file with the content "x", so it is found and the
                    // complaint is about what it holds.
                    return Args{"--version-from", (tmp / "release/Vellumark").string(),
                                (tmp / "release").string(), (tmp / "out").string()};
                  },
                  1, "carries no version information"},
        ErrorCase{"program_missing", kOneFile,
                  [](const fs::path& tmp) {
                    // The release holds only ok.txt, so this path names nothing.
                    return Args{"--version-from", (tmp / "release/Vellumark").string(),
                                (tmp / "release").string(), (tmp / "out").string()};
                  },
                  1, "does not exist"},
        // the information text
        ErrorCase{"info_missing", kOneFile,
                  [](const fs::path& tmp) {
                    // Plain builds a function and the second pair of parentheses calls it at once,
                    // because the --info path depends on tmp.
                    return Plain({"--info", (tmp / "none.rtf").string()})(tmp);
                  },
                  1, "information file"},
        ErrorCase{"info_too_long",
                  [](const fs::path& tmp) {
                    kOneFile(tmp);
                    // The expected message repeats this count, so the two numbers must be changed
                    // together.
                    WriteFile(tmp / "info.txt", std::string(3000, 'i'));
                  },
                  [](const fs::path& tmp) {
                    return Plain({"--info", (tmp / "info.txt").string()})(tmp);
                  },
                  1, "the information text is 3000 characters long"},
        // the output folder and the base URL
        ErrorCase{"output_not_empty",
                  [](const fs::path& tmp) {
                    kOneFile(tmp);
                    // Creates the output folder with a file in it before the run.
                    WriteFile(tmp / "out/old.txt", "old");
                  },
                  Plain(), 1, "is not empty"},
        ErrorCase{"base_url_not_http", kOneFile, Plain({"--base-url", "ftp://h/files"}), 1,
                  "must start with http:// or https://"},
        ErrorCase{"base_url_with_query", kOneFile, Plain({"--base-url", "http://h/f?x=1"}), 1,
                  "the path may hold only"},
        ErrorCase{"base_url_dot_dot", kOneFile, Plain({"--base-url", "http://h/a/../b"}), 1,
                  "'.' or '..'"},
        ErrorCase{"base_url_without_host", kOneFile, Plain({"--base-url", "http:///files"}), 1,
                  "has no host"},
        ErrorCase{"file_on_the_information_file", WithFile("update/update.php"),
                  Plain({"--base-url", "http://h/"}), 1, "would collide"},
        // the command line
        ErrorCase{"both_versions", kOneFile, Plain({"--version-from", "x"}), 2, "not both"},
        ErrorCase{"no_version", kOneFile,
                  [](const fs::path& tmp) {
                    // Both folders are given, so only the version is lacking.
                    return Args{(tmp / "release").string(), (tmp / "out").string()};
                  },
                  2, "give --version or --version-from"},
        ErrorCase{"unknown_option", kOneFile, Plain({"--force"}), 2, "unknown option --force"},
        ErrorCase{"website_with_release", kOneFile, Plain({"--website", "http://w"}), 2,
                  "with --website give only the output folder"},
        ErrorCase{"only_one_folder", kOneFile,
                  [](const fs::path& tmp) {
                    // A single folder is taken from the command line here, and the version is
                    // valid.
                    return Args{"--version", "1.0.0.0", (tmp / "release").string()};
                  },
                  2, "give the release folder and the output folder"}),
    [](const auto& info) { return info.param.name; });

// Two bad names and a good one in the same release: the run must not stop at the first bad name,
// and must not mention the good one.
TEST(PublishErrorListTest, NamesEveryBadFileAtOnce) {
  TempDir tmp;
  File(tmp.path(), "good.txt");
  File(tmp.path(), "a;b");
  File(tmp.path(), "sub/c\nd");
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(vel::publish::RunPublish(Plain()(tmp.path()), out, err), 1);
  // Each bad file has a line of its own, indented by two blanks.
  EXPECT_NE(err.str().find("\n  a;b: "), std::string::npos) << err.str();
  // The line feed in the name appears as a backslash and an n, so it cannot break the list into
  // false lines.
  EXPECT_NE(err.str().find("\n  sub/c\\nd: "), std::string::npos) << err.str();
  EXPECT_EQ(err.str().find("good.txt"), std::string::npos) << err.str();
}

// Starts the built program through the shell, which covers what the calls to RunPublish above
// leave out: main's exit code and the real stderr.
TEST(PublishProgramTest, ExitCodesAndMessagesOfTheRealProgram) {
  TempDir tmp;
  File(tmp.path(), "a.txt");
  const std::string program = UPDATE_PUBLISH_PROGRAM;
  const auto run = [&](const std::string& args) {
    // The shell splits this text at blanks, so the paths go in as they are and must not contain
    // any. Each run overwrites both files, so stderr below is that of the latest run.
    const std::string cmd = program + " " + args + " >" + (tmp / "stdout").string() + " 2>" +
                            (tmp / "stderr").string();
    const int status = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code. A program ended by a signal gives -1,
    // which no expectation below accepts.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const std::string release = (tmp / "release").string();
  EXPECT_EQ(run("--version 1.0.0.0 " + release + " " + (tmp / "out").string()), 0);
  EXPECT_TRUE(fs::exists(tmp / "out/update/update.php"));
  // Uses out2 because out is filled by the first run and would be refused as not empty.
  EXPECT_EQ(run("--version 1.0.0 " + release + " " + (tmp / "out2").string()), 1);
  EXPECT_NE(vel::test::ReadFileBytes(tmp / "stderr").find("1.0.0"), std::string::npos);
  EXPECT_EQ(run("--bogus"), 2);
  EXPECT_NE(vel::test::ReadFileBytes(tmp / "stderr").find("usage:"), std::string::npos);
}

}  // namespace
